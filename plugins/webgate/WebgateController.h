// The Web API's logic: authentication, the table of open connections, and the answers of every route.
#pragma once

#include <QAtomicInt>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include <functional>

#include "WebgateConnection.h"
#include "WebgateLockedConnection.h"
#include "WebgatePeerLimits.h"

class QThread;
class WebgateAuthenticationProxy;
class WebgateConfiguration;

class WebgateController : public QObject
{
	Q_OBJECT
public:
	enum class Error {
		NoError,
		InvalidData,
		InvalidConnection,
		InvalidFeature,
		InvalidCredentials,
		AuthenticationMethodNotAvailable,
		AuthenticationFailed,
		ConnectionLimitReached,
		ConnectionTimedOut,
		UnsupportedImageFormat,
		FramebufferNotAvailable,
		FramebufferEncodingError,
		ProtocolMismatch
	};
	Q_ENUM(Error)

	enum class Key {
		State,
		Method,
		Methods,
		Credentials,
		Format,
		Compression,
		Quality,
		Width,
		Height,
		Feature,
		Name,
		Uid,
		ParentUid,
		Active,
		Arguments,
		Login,
		FullName,
		SessionId,
		SessionUptime,
		SessionClientAddress,
		SessionClientName,
		SessionHostName,
		ValidUntil
	};
	Q_ENUM(Key)

	using Headers = QList<QPair<QByteArray, QByteArray>>;

	struct Request
	{
		QString route;
		Headers headers;
		QVariantMap data;
		// connections belong to the peer that authenticated them
		QHostAddress peerAddress;

		QByteArray header(const QByteArray& name) const;
	};

	struct Response
	{
		QVariantList arrayData;
		QVariantMap data;
		QByteArray binaryData;
		Error error{Error::NoError};
		QString errorDetails;

		Response() = default;
		Response(Error error, const QString& details = {}) :
			error(error),
			errorDetails(details)
		{
		}
	};

	static constexpr int StatisticsInterval = 10000;
	static constexpr int HostStateTimeout = 3000;
	static constexpr int UuidSize = 16;

	WebgateController(const WebgateConfiguration& configuration, QObject* parent = nullptr);
	~WebgateController() override;

	Response getHostState(const Request& request, const QString& host);
	Response getAuthenticationMethods(const Request& request, const QString& host);
	Response performAuthentication(const Request& request, const QString& host);
	Response closeConnection(const Request& request, const QString& host);
	Response getFramebuffer(const Request& request);
	Response listFeatures(const Request& request);
	Response getFeatureStatus(const Request& request, const QString& featureUid);
	Response setFeatureStatus(const Request& request, const QString& featureUid);
	Response getUserInformation(const Request& request);
	Response getSessionInformation(const Request& request);
	Response debugSleep(const Request& request, int seconds);

	static QString errorString(Error error);
	static QString keyToString(Key key);
	static QSize requestedImageSize(const ComputerControlInterface::Pointer& controlInterface, int width, int height);
	// A text the core's host parser reads: a name, an IPv4 or an IPv6 address (bare or in brackets), each with
	// or without port; the empty text is not one.
	static bool isValidHost(const QString& host);
	// A random version 4 uuid; null when the random generator failed.
	static QUuid createConnectionUid();

	QString statisticsText() const;
	QString connectionDetails() const;

	int connectionCount() const;

private:
	Response checkConnection(const Request& request);
	// The request's connection with its interface locked until the result goes; null when there is none.
	WebgateLockedConnection lookupConnection(const Request& request);
	// The request's connection, checked and locked; null with the answer to give when there is none.
	WebgateLockedConnection checkedConnection(const Request& request, Response& failure);
	Response checkFeature(const QString& featureUid);
	void removeConnection(const QUuid& connectionUid);
	void updateStatistics();
	void countFramebufferUpdate();

	// nullptr when the host was refused (the proxy is gone then)
	WebgateConnectionPointer startConnection(const QString& host, WebgateAuthenticationProxy* proxy);
	// The steps of performAuthentication(): below the connection limit, a method and a fresh uid;
	// the authenticated connection, or false on refusal or time-out; the new entry with its timers.
	bool admitAuthentication(const Request& request, QUuid& method, QUuid& uid, Response& failure);
	bool waitUntilConnected(const ComputerControlInterface::Pointer& controlInterface, int timeout);
	void addConnection(const QUuid& uid, const WebgateConnectionPointer& connection, const QHostAddress& peerAddress,
					   qint64 lifetimeHours);
	void runOnWorker(const std::function<void()>& function) const;
	WebgateConnectionPointer findConnection(const Request& request) const;
	static QUuid connectionUid(const Request& request);
	static QString shortUid(const QUuid& uid);

	const WebgateConfiguration& m_configuration;
	QMap<QUuid, WebgateConnectionPointer> m_connections;
	QMap<QUuid, QHostAddress> m_connectionOwners;
	mutable QReadWriteLock m_connectionsLock{QReadWriteLock::Recursive};
	QThread* m_workerThread;
	QObject* m_workerObject;
	QTimer m_statisticsTimer;
	QAtomicInt m_apiRequestCount{0};
	QAtomicInt m_framebufferRequestCount{0};
	QAtomicInt m_framebufferUpdateCount{0};
	int m_previousApiRequestCount{0};
	int m_previousFramebufferRequestCount{0};
	int m_previousFramebufferUpdateCount{0};
	QAtomicInt m_apiRequestRate{0};
	QAtomicInt m_framebufferRequestRate{0};
	QAtomicInt m_framebufferUpdateRate{0};
	WebgatePeerLimits m_peerLimits;

};
