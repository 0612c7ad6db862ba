// Puts the Web API's routes under "/api/v1/" on HTTP or HTTPS and runs their handlers on a bounded thread pool.
#pragma once

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "WebgateController.h"

class QHttpServer;
class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;
class WebgateConfiguration;

class WebgateHttpServer : public QObject
{
	Q_OBJECT
public:
	enum class Method {
		Get,
		Post,
		Put,
		Delete
	};

	// open client sockets at most, idle or not
	static constexpr int MaximumClientSockets = 1024;

	WebgateHttpServer(const WebgateConfiguration& configuration, QObject* parent = nullptr);
	~WebgateHttpServer() override;

	bool start();

	static QVariantMap parseRequestData(Method method, const QHttpServerRequest& request);
	static QHttpServerResponse convertResponse(const WebgateController::Request& request,
											   const WebgateController::Response& response);
	QString debugInfoPage() const;

	// the debug log's copies of headers and bodies, without secrets
	static QByteArray redactedHeaders(const WebgateController::Headers& headers);
	static QByteArray redactedBody(const QByteArray& body);
	static QVariant redactedValue(const QVariant& value);

	WebgateController* controller() const
	{
		return m_controller;
	}

private:
	bool setupTls();
	bool listen();

	template<Method M, typename... Args>
	bool addRoute(const QString& path, WebgateController::Response (WebgateController::*handler)(const WebgateController::Request&, Args...));

	// the path without argument, whose handler gets the empty host
	template<Method M>
	bool addEmptyHostRoute(const QString& path, WebgateController::Response (WebgateController::*handler)(
		const WebgateController::Request&, const QString&));

	void runHandler(Method method, const QString& path, const QHttpServerRequest& request, QHttpServerResponder&& responder,
					const std::function<WebgateController::Response(const WebgateController::Request&)>& handler);

	bool admitClient(QTcpSocket* socket);
	bool isDebugRouteAllowed(const QHttpServerRequest& request) const;
	static QHttpServerResponse notFoundResponse();

	const WebgateConfiguration& m_configuration;
	QThreadPool m_threadPool;
	WebgateController* m_controller;
	QHttpServer* m_engine;
	QList<QTcpServer*> m_socketServers;
	QTcpServer* m_tlsServer{nullptr};
	const bool m_debug;
	QPointer<QTcpSocket> m_currentSocket;
	int m_clientSockets{0};

};
