#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSysInfo>
#include <QUrlQuery>
#include <QtConcurrentRun>

#include "Filesystem.h"
#include "HostAddress.h"
#include "ProcessHelper.h"
#include "TalvoCore.h"
#include "WebgateConfiguration.h"
#include "WebgateHttpServer.h"
#include "WebgateListener.h"
#include "WebgateSocketGuard.h"

namespace {

const auto ApiPrefix = QStringLiteral("/api/v1/%1");
const QByteArray NotFoundText = QByteArrayLiteral("Invalid command or non-matching HTTP method");
const QByteArray HiddenValue = QByteArrayLiteral("<hidden>");

struct Answer
{
	QByteArray body;
	QByteArray mimeType;
	QHttpServerResponder::StatusCode status{QHttpServerResponder::StatusCode::Ok};
};

Answer toAnswer(const QHttpServerResponse& response)
{
	return {response.data(), response.mimeType(), response.statusCode()};
}

QHttpServerResponder::StatusCode statusOf(WebgateController::Error error)
{
	using Error = WebgateController::Error;
	using Status = QHttpServerResponder::StatusCode;

	switch (error)
	{
	case Error::NoError: return Status::Ok;
	case Error::InvalidData:
	case Error::InvalidFeature:
	case Error::InvalidCredentials:
	case Error::AuthenticationMethodNotAvailable: return Status::BadRequest;
	case Error::InvalidConnection:
	case Error::AuthenticationFailed: return Status::Unauthorized;
	case Error::ConnectionLimitReached: return Status::TooManyRequests;
	case Error::ConnectionTimedOut: return Status::RequestTimeout;
	case Error::UnsupportedImageFormat:
	case Error::FramebufferNotAvailable: return Status::ServiceUnavailable;
	case Error::FramebufferEncodingError: return Status::InternalServerError;
	case Error::ProtocolMismatch: return Status::NotImplemented;
	}
	return Status::BadRequest;
}

QHttpServerRequest::Method methodFlag(WebgateHttpServer::Method method)
{
	switch (method)
	{
	case WebgateHttpServer::Method::Get: return QHttpServerRequest::Method::Get;
	case WebgateHttpServer::Method::Post: return QHttpServerRequest::Method::Post;
	case WebgateHttpServer::Method::Put: return QHttpServerRequest::Method::Put;
	case WebgateHttpServer::Method::Delete: return QHttpServerRequest::Method::Delete;
	}
	return QHttpServerRequest::Method::Unknown;
}

QByteArray methodTag(WebgateHttpServer::Method method)
{
	switch (method)
	{
	case WebgateHttpServer::Method::Get: return QByteArrayLiteral("[REQ] [GET]");
	case WebgateHttpServer::Method::Post: return QByteArrayLiteral("[REQ] [POST]");
	case WebgateHttpServer::Method::Put: return QByteArrayLiteral("[REQ] [PUT]");
	case WebgateHttpServer::Method::Delete: return QByteArrayLiteral("[REQ] [DELETE]");
	}
	return {};
}

}


WebgateHttpServer::WebgateHttpServer(const WebgateConfiguration& configuration, QObject* parent) :
	QObject(parent),
	m_configuration(configuration),
	m_threadPool(this),
	m_controller(new WebgateController(configuration, this)),
	m_engine(new QHttpServer(this)),
	m_debug(qEnvironmentVariableIsSet("TALVO_WEBGATE_DEBUG"))
{
	m_threadPool.setMaxThreadCount(qMax(1, m_configuration.connectionLimit()));
}



WebgateHttpServer::~WebgateHttpServer()
{
	// no handler may run on a controller that is gone
	m_threadPool.waitForDone();

	delete m_engine;
	m_engine = nullptr;
	delete m_controller;
	m_controller = nullptr;
}



bool WebgateHttpServer::start()
{
	if (m_engine == nullptr || m_controller == nullptr)
	{
		return false;
	}

	if (m_configuration.httpsEnabled() && setupTls() == false)
	{
		return false;
	}

	if (listen() == false)
	{
		qCritical() << "can't listen at port" << m_configuration.httpServerPort();
		return false;
	}

	using Controller = WebgateController;
	bool success = true;
	success &= addRoute<Method::Get>(QStringLiteral("hoststate/<arg>"), &Controller::getHostState);
	success &= addRoute<Method::Get>(QStringLiteral("authentication/"), &Controller::getAuthenticationMethods);
	success &= addRoute<Method::Post>(QStringLiteral("authentication/<arg>"), &Controller::performAuthentication);
	success &= addRoute<Method::Delete>(QStringLiteral("authentication/<arg>"), &Controller::closeConnection);
	// the router's text argument is never empty: "authentication/" alone names the local computer
	success &= addEmptyHostRoute<Method::Get>(QStringLiteral("authentication/"), &Controller::getAuthenticationMethods);
	success &= addEmptyHostRoute<Method::Post>(QStringLiteral("authentication/"), &Controller::performAuthentication);
	success &= addEmptyHostRoute<Method::Delete>(QStringLiteral("authentication/"), &Controller::closeConnection);
	success &= addRoute<Method::Get>(QStringLiteral("framebuffer"), &Controller::getFramebuffer);
	success &= addRoute<Method::Get>(QStringLiteral("feature"), &Controller::listFeatures);
	success &= addRoute<Method::Get>(QStringLiteral("feature/<arg>"), &Controller::getFeatureStatus);
	success &= addRoute<Method::Put>(QStringLiteral("feature/<arg>"), &Controller::setFeatureStatus);
	success &= addRoute<Method::Get>(QStringLiteral("user"), &Controller::getUserInformation);
	success &= addRoute<Method::Get>(QStringLiteral("session"), &Controller::getSessionInformation);

	if (m_debug)
	{
		success &= addRoute<Method::Get>(QStringLiteral("debug/sleep/<arg>"), &Controller::debugSleep);
		success &= m_engine->route(ApiPrefix.arg(QStringLiteral("debug/info")), QHttpServerRequest::Method::AnyKnown,
								   [this](const QHttpServerRequest& request) {
			if (isDebugRouteAllowed(request) == false)
			{
				return notFoundResponse();
			}
			return QHttpServerResponse(debugInfoPage());
		});
	}

	success &= m_engine->route(QStringLiteral(".*"), QHttpServerRequest::Method::AnyKnown,
							   [](const QHttpServerRequest&) { return notFoundResponse(); });

	if (m_tlsServer)
	{
		qInfo() << "listening at port" << m_configuration.httpServerPort() << "on all addresses with HTTPS";
	}
	else
	{
		qInfo() << "listening at port" << m_configuration.httpServerPort()
				<< "on 127.0.0.1 and ::1 only: without HTTPS, passwords and keys would cross the network in clear";
	}

	return success;
}



bool WebgateHttpServer::setupTls()
{
	const auto& filesystem = TalvoCore::filesystem();

	const auto certificateFileName = filesystem.expandPath(m_configuration.tlsCertificateFile());
	QFile certificateFile(certificateFileName);
	if (certificateFileName.isEmpty() || certificateFile.exists() == false)
	{
		qCritical() << "TLS certificate file" << certificateFileName << "does not exist";
		return false;
	}
	if (certificateFile.open(QFile::ReadOnly) == false)
	{
		qCritical() << "TLS certificate file" << certificateFileName << "is not readable";
		return false;
	}
	const QSslCertificate certificate(certificateFile.readAll(), QSsl::Pem);
	if (certificate.isNull())
	{
		qCritical() << certificateFileName << "does not contain a valid TLS certificate";
		return false;
	}

	const auto keyFileName = filesystem.expandPath(m_configuration.tlsPrivateKeyFile());
	QFile keyFile(keyFileName);
	if (keyFileName.isEmpty() || keyFile.exists() == false)
	{
		qCritical() << "TLS private key file" << keyFileName << "does not exist";
		return false;
	}
	if (keyFile.open(QFile::ReadOnly) == false)
	{
		qCritical() << "TLS private key file" << keyFileName << "is not readable";
		return false;
	}
	const auto keyData = keyFile.readAll();

	QSslKey key;
	for (const auto algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dh})
	{
		key = QSslKey(keyData, algorithm, QSsl::Pem, QSsl::PrivateKey, {});
		if (key.isNull() == false)
		{
			break;
		}
	}
	if (key.isNull())
	{
		qCritical() << keyFileName << "contains an invalid or unsupported TLS private key";
		return false;
	}

	auto configuration = QSslConfiguration::defaultConfiguration();
	configuration.setLocalCertificate(certificate);
	configuration.setPrivateKey(key);

	auto* server = new WebgateListener<QSslServer>([this](QTcpSocket* socket) { return admitClient(socket); }, this);
	server->setSslConfiguration(configuration);
	m_tlsServer = server;

	return true;
}



bool WebgateHttpServer::listen()
{
	const auto port = quint16(m_configuration.httpServerPort());
	if (m_configuration.httpServerPort() <= 0 || m_configuration.httpServerPort() > 65535)
	{
		qCritical() << "invalid port" << m_configuration.httpServerPort();
		return false;
	}

	if (m_tlsServer)
	{
		if (m_tlsServer->listen(QHostAddress::Any, port) == false)
		{
			qCritical() << "listening on" << port << "failed:" << m_tlsServer->errorString();
			return false;
		}
		m_engine->bind(m_tlsServer);
		m_socketServers.append(m_tlsServer);
		return true;
	}

	for (const auto& address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)})
	{
		auto* server = new WebgateListener<QTcpServer>([this](QTcpSocket* socket) { return admitClient(socket); }, m_engine);
		if (server->listen(address, port) == false)
		{
			const auto inUse = server->serverError() == QAbstractSocket::AddressInUseError;
			// a machine without IPv6 still serves on 127.0.0.1
			if (address.protocol() == QAbstractSocket::IPv4Protocol || inUse)
			{
				qCritical() << "listening on" << address << port << "failed:" << server->errorString();
				delete server;
				return false;
			}
			qWarning() << "not listening on" << address << ":" << server->errorString();
			delete server;
			continue;
		}
		m_engine->bind(server);
		m_socketServers.append(server);
	}

	return m_socketServers.isEmpty() == false;
}



template<WebgateHttpServer::Method M, typename... Args>
bool WebgateHttpServer::addRoute(const QString& path,
								 WebgateController::Response (WebgateController::*handler)(const WebgateController::Request&, Args...))
{
	return m_engine->route(ApiPrefix.arg(path), methodFlag(M),
						   [this, path, handler](std::decay_t<Args>... arguments, const QHttpServerRequest& request,
												 QHttpServerResponder&& responder) {
		runHandler(M, path, request, std::move(responder), [this, handler, arguments...](const WebgateController::Request& r) {
			return (m_controller->*handler)(r, arguments...);
		});
	});
}



template<WebgateHttpServer::Method M>
bool WebgateHttpServer::addEmptyHostRoute(const QString& path,
										  WebgateController::Response (WebgateController::*handler)(const WebgateController::Request&,
																									 const QString&))
{
	return m_engine->route(ApiPrefix.arg(path), methodFlag(M),
						   [this, path, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
		runHandler(M, path, request, std::move(responder), [this, handler](const WebgateController::Request& r) {
			return (m_controller->*handler)(r, QString());
		});
	});
}



void WebgateHttpServer::runHandler(Method method, const QString& path, const QHttpServerRequest& request,
								   QHttpServerResponder&& responder,
								   const std::function<WebgateController::Response(const WebgateController::Request&)>& handler)
{
	if (path.startsWith(QLatin1String("debug/")) && isDebugRouteAllowed(request) == false)
	{
		const auto answer = toAnswer(notFoundResponse());
		responder.write(answer.body, answer.mimeType, answer.status);
		return;
	}

	WebgateController::Request controllerRequest;
	controllerRequest.route = path;
	controllerRequest.headers = request.headers();
	controllerRequest.data = parseRequestData(method, request);
	controllerRequest.peerAddress = request.remoteAddress();

	if (m_threadPool.activeThreadCount() >= m_threadPool.maxThreadCount())
	{
		const auto answer = toAnswer(convertResponse(controllerRequest, WebgateController::Error::ConnectionLimitReached));
		responder.write(answer.body, answer.mimeType, answer.status);
		return;
	}

	// the socket may go while the handler runs: the answer is written only if it is still there
	const QPointer<QTcpSocket> socket = m_currentSocket;
	if (auto* guard = WebgateSocketGuard::of(socket))
	{
		guard->beginResponse();
	}

	auto sharedResponder = std::make_shared<QHttpServerResponder>(std::move(responder));
	QtConcurrent::run(&m_threadPool, [handler, controllerRequest]() {
		return toAnswer(convertResponse(controllerRequest, handler(controllerRequest)));
	}).then(this, [socket, sharedResponder](Answer answer) {
		if (socket && socket->state() == QAbstractSocket::ConnectedState)
		{
			sharedResponder->write(answer.body, answer.mimeType, answer.status);
		}
		if (auto* guard = WebgateSocketGuard::of(socket))
		{
			guard->endResponse();
		}
	});
}



QVariantMap WebgateHttpServer::parseRequestData(Method method, const QHttpServerRequest& request)
{
	QVariantMap data;

	if (method == Method::Get || method == Method::Delete)
	{
		for (const auto& item : request.query().queryItems(QUrl::PrettyDecoded))
		{
			data[item.first] = item.second;
		}
	}
	else
	{
		const auto document = QJsonDocument::fromJson(request.body());
		if (document.isObject())
		{
			data = document.object().toVariantMap();
		}
	}

	if (TalvoCore::isDebugging())
	{
		auto line = QByteArrayLiteral("[Webgate] ") + methodTag(method) + ' ' + request.url().toEncoded() + ' ' +
					redactedHeaders(request.headers());
		if (method == Method::Post || method == Method::Put)
		{
			line += ' ' + redactedBody(request.body());
		}
		qDebug().noquote() << line;
	}

	return data;
}



QHttpServerResponse WebgateHttpServer::convertResponse(const WebgateController::Request& request,
													   const WebgateController::Response& response)
{
	const auto debugging = TalvoCore::isDebugging();

	if (response.error != WebgateController::Error::NoError)
	{
		QJsonObject error{
			{QStringLiteral("code"), int(response.error)},
			{QStringLiteral("message"), WebgateController::errorString(response.error)}
		};
		if (response.errorDetails.isEmpty() == false)
		{
			error[QStringLiteral("details")] = response.errorDetails;
		}
		const auto status = statusOf(response.error);
		const auto body = QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
		if (debugging)
		{
			qDebug().noquote() << "[Webgate] [RESP] [ERROR]" << request.route << body << int(status);
		}
		return QHttpServerResponse(QByteArrayLiteral("application/json"), body, status);
	}

	if (response.binaryData.isEmpty() == false)
	{
		if (debugging)
		{
			qDebug().noquote() << "[Webgate] [RESP]" << request.route << redactedHeaders(request.headers) << "[binary data]";
		}
		return QHttpServerResponse(response.binaryData);
	}

	QByteArray body;
	if (response.arrayData.isEmpty() == false)
	{
		body = QJsonDocument(QJsonArray::fromVariantList(response.arrayData)).toJson(QJsonDocument::Compact);
	}
	else
	{
		body = QJsonDocument(QJsonObject::fromVariantMap(response.data)).toJson(QJsonDocument::Compact);
	}

	if (debugging)
	{
		const auto logged = response.arrayData.isEmpty() ? redactedBody(body) : body;
		qDebug().noquote() << "[Webgate] [RESP]" << request.route << redactedHeaders(request.headers) << logged;
	}

	return QHttpServerResponse(QByteArrayLiteral("application/json"), body);
}



QString WebgateHttpServer::debugInfoPage() const
{
	const auto system = QStringLiteral("Lumeno Webgate server version: %1<br/>\n").arg(TalvoCore::versionString()) +
						QStringLiteral("Local hostname: %1<br/>\n").arg(HostAddress::localFQDN()) +
						QStringLiteral("Operating system: %1 %2 %3<br/>\n").arg(QSysInfo::prettyProductName(),
																			QSysInfo::productType(),
																			QSysInfo::productVersion()) +
						QStringLiteral("Kernel: %1 %2<br/>\n").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion());

	const auto limits = QStringLiteral("<pre>%1</pre>\n").arg(
		QString::fromUtf8(ProcessHelper(QStringLiteral("prlimit"), {}).runAndReadAll()).toHtmlEscaped());

	const auto statistics = QStringLiteral("Number of active HTTP server threads: %1 / %2\n<br/>")
								.arg(m_threadPool.activeThreadCount()).arg(m_threadPool.maxThreadCount()) +
							m_controller->statisticsText();

	const QStringList lines{
		QStringLiteral("<!DOCTYPE html>"),
		QStringLiteral("<html lang=\"en-US\">"),
		QStringLiteral("<head>"),
		QStringLiteral("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"),
		QStringLiteral("<title>Lumeno Webgate Debug Information</title>"),
		QStringLiteral("</head>"),
		QStringLiteral("<body>"),
		QStringLiteral("<h1>Lumeno Webgate Debug Information</h1>"),
		QStringLiteral("<h2>System</h2>"),
		QStringLiteral("%1"),
		QStringLiteral("<h2>Process limits</h2>"),
		QStringLiteral("%2"),
		QStringLiteral("<h2>Statistics</h2>"),
		QStringLiteral("%3<h2>Client connection details</h2>"),
		QStringLiteral("%4</body>"),
		QStringLiteral("</html>")
	};

	return lines.join(QLatin1Char('\n')).arg(system, limits, statistics, m_controller->connectionDetails());
}



QByteArray WebgateHttpServer::redactedHeaders(const WebgateController::Headers& headers)
{
	QJsonArray array;
	for (const auto& header : headers)
	{
		array.append(QString::fromLatin1(header.first));
		const auto hidden = header.first.compare("Connection-Uid", Qt::CaseInsensitive) == 0 ||
							header.first.compare("Authorization", Qt::CaseInsensitive) == 0 ||
							header.first.compare("Cookie", Qt::CaseInsensitive) == 0;
		array.append(QString::fromLatin1(hidden ? HiddenValue : header.second));
	}
	return QJsonDocument(array).toJson(QJsonDocument::Compact);
}



QByteArray WebgateHttpServer::redactedBody(const QByteArray& body)
{
	const auto document = QJsonDocument::fromJson(body);
	if (document.isObject() == false)
	{
		// text that is not a JSON object could still carry a secret
		return QByteArrayLiteral("[") + QByteArray::number(body.size()) + QByteArrayLiteral(" bytes]");
	}
	return QJsonDocument(QJsonObject::fromVariantMap(redactedValue(document.object().toVariantMap()).toMap()))
		.toJson(QJsonDocument::Compact);
}



QVariant WebgateHttpServer::redactedValue(const QVariant& value)
{
	static const QStringList secretKeys{QStringLiteral("password"), QStringLiteral("keydata"),
										QStringLiteral("connection-uid")};

	if (value.typeId() == QMetaType::QVariantMap)
	{
		auto map = value.toMap();
		for (auto it = map.begin(); it != map.end(); ++it)
		{
			*it = secretKeys.contains(it.key(), Qt::CaseInsensitive) ? QVariant(QString::fromLatin1(HiddenValue))
																	: redactedValue(*it);
		}
		return map;
	}
	if (value.typeId() == QMetaType::QVariantList)
	{
		auto list = value.toList();
		for (auto& item : list)
		{
			item = redactedValue(item);
		}
		return list;
	}
	return value;
}



bool WebgateHttpServer::admitClient(QTcpSocket* socket)
{
	if (m_clientSockets >= MaximumClientSockets)
	{
		qWarning() << "refusing client" << socket->peerAddress() << "with" << m_clientSockets << "sockets open";
		return false;
	}

	++m_clientSockets;
	connect(socket, &QObject::destroyed, this, [this]() { --m_clientSockets; });

	auto* guard = new WebgateSocketGuard(socket, m_engine);
	connect(guard, &WebgateSocketGuard::dataArriving, this, [this](QTcpSocket* arriving) {
		m_currentSocket = arriving;
	});

	return true;
}



bool WebgateHttpServer::isDebugRouteAllowed(const QHttpServerRequest& request) const
{
	return m_debug && WebgatePeerLimits::normalized(request.remoteAddress()).isLoopback();
}



QHttpServerResponse WebgateHttpServer::notFoundResponse()
{
	return QHttpServerResponse(QByteArrayLiteral("text/plain"), NotFoundText, QHttpServerResponder::StatusCode::NotFound);
}
