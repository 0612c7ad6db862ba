#include <QDateTime>
#include <QEventLoop>
#include <QImageWriter>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>

#include "FeatureManager.h"
#include "HostAddress.h"
#include "PlatformNetworkFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "WebgateAuthenticationProxy.h"
#include "WebgateConfiguration.h"
#include "WebgateController.h"
#include "crypto/Crypto.h"

namespace {

const QByteArray ConnectionUidHeader = QByteArrayLiteral("Connection-Uid");

enum AuthenticationOutcome {
	Connected = 0,
	Refused = 1,
	TimedOut = 2
};

int boundedMilliseconds(qint64 value)
{
	return int(qBound(qint64(0), value, qint64(std::numeric_limits<int>::max())));
}

}


QByteArray WebgateController::Request::header(const QByteArray& name) const
{
	for (const auto& header : headers)
	{
		if (header.first.compare(name, Qt::CaseInsensitive) == 0)
		{
			return header.second;
		}
	}
	return {};
}



WebgateController::WebgateController(const WebgateConfiguration& configuration, QObject* parent) :
	QObject(parent),
	m_configuration(configuration),
	m_workerThread(new QThread(this)),
	m_workerObject(new QObject),
	m_statisticsTimer(this)
{
	qRegisterMetaType<WebgateConnectionPointer>();

	connect(&m_statisticsTimer, &QTimer::timeout, this, &WebgateController::updateStatistics);
	m_statisticsTimer.start(StatisticsInterval);

	m_workerThread->setObjectName(QStringLiteral("WebgateController Worker"));
	m_workerThread->start(QThread::InheritPriority);

	m_workerObject->moveToThread(m_workerThread);
}



WebgateController::~WebgateController()
{
	{
		QWriteLocker locker(&m_connectionsLock);
		m_connections.clear();
		m_connectionOwners.clear();
	}

	// after the queued deletions of the connections
	QMetaObject::invokeMethod(m_workerObject, []() { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
	m_workerThread->wait();

	delete m_workerObject;
}



WebgateController::Response WebgateController::getHostState(const Request& request, const QString& host)
{
	m_apiRequestCount.ref();

	QString hostName;
	int port = -1;
	if (HostAddress::parseHostAndPort(host, &hostName, &port) == false)
	{
		qWarning() << "invalid host address" << host;
		return Error::InvalidData;
	}

	WebgatePeerLimits::QueryGuard guard(m_peerLimits, request.peerAddress);
	if (guard.isAcquired() == false)
	{
		return Error::ConnectionLimitReached;
	}

	Response response;
	{
		// a server of another session listens on a port of its own, which the text then names
		QTcpSocket socket;
		socket.connectToHost(hostName, quint16(port > 0 ? port : TalvoCore::config().talvoServerPort()));
		if (socket.waitForConnected(HostStateTimeout))
		{
			response.data[keyToString(Key::State)] = QStringLiteral("online");
			return response;
		}
	}

	if (TalvoCore::platform().network().pingHost(hostName) == PlatformNetworkFunctions::PingHostAnswered)
	{
		response.binaryData = QByteArrayLiteral("up");
		return response;
	}

	response.data[keyToString(Key::State)] = QStringLiteral("down");
	return response;
}



WebgateController::Response WebgateController::getAuthenticationMethods(const Request& request, const QString& host)
{
	m_apiRequestCount.ref();

	if (host.isEmpty() == false && isValidHost(host) == false)
	{
		qWarning() << "invalid host address" << host;
		return Error::InvalidData;
	}

	WebgatePeerLimits::QueryGuard guard(m_peerLimits, request.peerAddress);
	if (guard.isAcquired() == false)
	{
		return Error::ConnectionLimitReached;
	}

	auto* proxy = new WebgateAuthenticationProxy(m_configuration);
	proxy->populateCredentials(WebgateAuthenticationProxy::noCredentialsMethodUid, {});

	const auto connection = startConnection(host, proxy);
	if (connection.isNull())
	{
		return Error::InvalidData;
	}

	if (proxy->waitForAuthenticationMethods(m_configuration.connectionAuthenticationTimeout() * 1000) == false)
	{
		if (proxy->protocolFailed())
		{
			return Error::ProtocolMismatch;
		}
		qWarning() << "waiting for authentication methods timed out";
		return Error::ConnectionTimedOut;
	}

	QStringList methods;
	for (const auto& method : proxy->authenticationMethods())
	{
		methods.append(method.toString(QUuid::WithoutBraces));
	}

	Response response;
	response.data[keyToString(Key::Methods)] = methods;
	return response;
}



WebgateController::Response WebgateController::performAuthentication(const Request& request, const QString& host)
{
	m_apiRequestCount.ref();

	QUuid method;
	QUuid uid;
	Response failure;
	if (admitAuthentication(request, method, uid, failure) == false)
	{
		return failure;
	}

	const auto credentials = request.data.value(keyToString(Key::Credentials)).toMap();
	const auto accountName = WebgateAuthenticationProxy::accountName(method, credentials);
	const auto blockTime = m_peerLimits.authenticationBlockTime(request.peerAddress, accountName);
	if (blockTime > 0)
	{
		return {Error::AuthenticationFailed,
				QStringLiteral("Too many failed authentications as %1 from this address; try again in %2 s")
					.arg(accountName).arg((blockTime + 999) / 1000)};
	}

	const auto timeout = boundedMilliseconds(qint64(m_configuration.connectionAuthenticationTimeout()) * 1000);

	auto* proxy = new WebgateAuthenticationProxy(m_configuration);
	const auto connection = startConnection(host, proxy);
	if (connection.isNull())
	{
		return Error::InvalidData;
	}

	if (proxy->waitForAuthenticationMethods(timeout) == false)
	{
		qWarning() << "waiting for authentication methods timed out";
		return Error::ConnectionTimedOut;
	}

	if (proxy->protocolFailed())
	{
		return Error::ProtocolMismatch;
	}

	if (proxy->authenticationMethods().contains(method) == false)
	{
		return Error::AuthenticationMethodNotAvailable;
	}

	if (proxy->populateCredentials(method, credentials) == false)
	{
		m_peerLimits.countFailedAuthentication(request.peerAddress, accountName);
		return Error::InvalidCredentials;
	}

	if (waitUntilConnected(connection->controlInterface(), timeout) == false)
	{
		m_peerLimits.countFailedAuthentication(request.peerAddress, accountName);
		return Error::AuthenticationFailed;
	}

	const qint64 lifetimeHours = m_configuration.connectionLifetime();
	addConnection(uid, connection, request.peerAddress, lifetimeHours);

	Response response;
	response.data[QString::fromLatin1(ConnectionUidHeader.toLower())] = uid.toString(QUuid::WithoutBraces);
	response.data[keyToString(Key::ValidUntil)] = QDateTime::currentSecsSinceEpoch() + lifetimeHours * 3600;
	return response;
}



bool WebgateController::admitAuthentication(const Request& request, QUuid& method, QUuid& uid, Response& failure)
{
	QReadLocker locker(&m_connectionsLock);
	if (m_connections.size() >= m_configuration.connectionLimit())
	{
		failure = Error::ConnectionLimitReached;
		return false;
	}

	method = QUuid::fromString(request.data.value(keyToString(Key::Method)).toString());
	if (method.isNull())
	{
		failure = Error::InvalidData;
		return false;
	}

	do
	{
		uid = createConnectionUid();
		if (uid.isNull())
		{
			qCritical() << "no random bytes for a connection uid";
			failure = Error::AuthenticationFailed;
			return false;
		}
	}
	while (m_connections.contains(uid));

	return true;
}



bool WebgateController::waitUntilConnected(const ComputerControlInterface::Pointer& controlInterface, int timeout)
{
	QEventLoop loop;
	QTimer timer;
	timer.setSingleShot(true);
	connect(&timer, &QTimer::timeout, &loop, [&loop]() { loop.exit(TimedOut); });
	const auto checkState = [&loop](ComputerControlInterface::State state) {
		if (state == ComputerControlInterface::State::Connected)
		{
			loop.exit(Connected);
		}
		else if (state == ComputerControlInterface::State::AuthenticationFailed)
		{
			loop.exit(Refused);
		}
	};
	connect(controlInterface.data(), &ComputerControlInterface::stateChanged, &loop,
			[checkState, controlInterface]() { checkState(controlInterface->state()); });

	// a change before the connection above was made is read here, one after it arrives queued
	auto state = ComputerControlInterface::State::None;
	runOnWorker([&state, &controlInterface]() { state = controlInterface->state(); });

	int outcome = TimedOut;
	if (state == ComputerControlInterface::State::Connected)
	{
		outcome = Connected;
	}
	else if (state == ComputerControlInterface::State::AuthenticationFailed)
	{
		outcome = Refused;
	}
	else
	{
		timer.start(timeout);
		outcome = loop.exec();
	}

	return outcome == Connected;
}



void WebgateController::addConnection(const QUuid& uid, const WebgateConnectionPointer& connection,
									  const QHostAddress& peerAddress, qint64 lifetimeHours)
{
	const auto controlInterface = connection->controlInterface();
	{
		// a request that finds the new entry waits until its timers are connected
		const QMutexLocker interfaceLocker(controlInterface.data());
		{
			QWriteLocker locker(&m_connectionsLock);
			m_connections[uid] = connection;
			m_connectionOwners[uid] = WebgatePeerLimits::normalized(peerAddress);
		}

		connect(controlInterface.data(), &ComputerControlInterface::framebufferUpdated,
				this, &WebgateController::countFramebufferUpdate);
		connect(connection->idleTimer(), &QTimer::timeout, this, [this, uid]() {
			qInfo() << "idle time exceeded for connection" << shortUid(uid);
			removeConnection(uid);
		});
		connect(connection->lifetimeTimer(), &QTimer::timeout, this, [this, uid]() {
			qInfo() << "lifetime exceeded for connection" << shortUid(uid);
			removeConnection(uid);
		});
	}

	const auto idleTime = boundedMilliseconds(qint64(m_configuration.connectionIdleTimeout()) * 1000);
	const auto lifetime = boundedMilliseconds(lifetimeHours * 3600000);

	runOnWorker([&connection, idleTime, lifetime]() {
		connection->idleTimer()->start(idleTime);
		connection->lifetimeTimer()->start(lifetime);
	});
}



WebgateController::Response WebgateController::closeConnection(const Request& request, const QString& host)
{
	Q_UNUSED(host)

	m_apiRequestCount.ref();

	const auto check = checkConnection(request);
	if (check.error != Error::NoError)
	{
		return check;
	}

	removeConnection(connectionUid(request));

	return {};
}



WebgateController::Response WebgateController::getFramebuffer(const Request& request)
{
	m_apiRequestCount.ref();

	Response failure;
	const auto connection = checkedConnection(request, failure);
	if (connection.isNull())
	{
		return failure;
	}

	const auto controlInterface = connection->controlInterface();
	if (controlInterface->hasValidFramebuffer() == false)
	{
		return Error::FramebufferNotAvailable;
	}

	m_framebufferRequestCount.ref();

	const auto width = request.data.value(keyToString(Key::Width)).toInt();
	const auto height = request.data.value(keyToString(Key::Height)).toInt();
	const auto size = requestedImageSize(controlInterface, width, height);

	const auto compression = request.data.value(keyToString(Key::Compression)).toString().toInt();
	const auto quality = request.data.value(keyToString(Key::Quality)).toString().toInt();

	auto format = request.data.value(keyToString(Key::Format)).toString().toUtf8();
	if (format.isEmpty())
	{
		format = QByteArrayLiteral("png");
	}
	if (QImageWriter::supportedImageFormats().contains(format) == false)
	{
		return Error::UnsupportedImageFormat;
	}

	Response response;
	response.binaryData = connection->encodedFramebufferData(size, format, compression, quality);
	if (response.binaryData.isNull())
	{
		return {Error::FramebufferEncodingError, connection->lastEncodingError()};
	}
	return response;
}



WebgateController::Response WebgateController::listFeatures(const Request& request)
{
	m_apiRequestCount.ref();

	Response failure;
	const auto connection = checkedConnection(request, failure);
	if (connection.isNull())
	{
		return failure;
	}

	const auto activeFeatures = connection->controlInterface()->activeFeatures();

	Response response;
	for (const auto& feature : TalvoCore::featureManager().features())
	{
		response.arrayData.append(QVariantMap{
			{keyToString(Key::Name), feature.name()},
			{keyToString(Key::Uid), feature.uid().toString(QUuid::WithoutBraces)},
			{keyToString(Key::ParentUid), feature.parentUid().toString(QUuid::WithoutBraces)},
			{keyToString(Key::Active), activeFeatures.contains(feature.uid())}
		});
	}

	return response;
}



WebgateController::Response WebgateController::getFeatureStatus(const Request& request, const QString& featureUid)
{
	m_apiRequestCount.ref();

	Response failure;
	const auto connection = checkedConnection(request, failure);
	if (connection.isNull())
	{
		return failure;
	}

	const auto active = connection->controlInterface()->activeFeatures().contains(QUuid::fromString(featureUid));

	Response response;
	response.data[keyToString(Key::Active)] = active;
	return response;
}



WebgateController::Response WebgateController::setFeatureStatus(const Request& request, const QString& featureUid)
{
	m_apiRequestCount.ref();

	const auto check = checkConnection(request);
	if (check.error != Error::NoError)
	{
		return check;
	}

	if (checkFeature(featureUid).error != Error::NoError)
	{
		return Error::InvalidFeature;
	}

	if (request.data.contains(keyToString(Key::Active)) == false)
	{
		return Error::InvalidData;
	}

	auto connection = lookupConnection(request);
	if (connection.isNull())
	{
		return Error::InvalidConnection;
	}

	const auto operation = request.data.value(keyToString(Key::Active)).toBool() ? FeatureProviderInterface::Operation::Start
																				   : FeatureProviderInterface::Operation::Stop;
	const auto arguments = request.data.value(keyToString(Key::Arguments)).toMap();
	const auto controlInterface = connection->controlInterface();
	// the worker thread takes interface locks itself
	connection.unlock();

	runOnWorker([&]() {
		TalvoCore::featureManager().controlFeature(QUuid::fromString(featureUid), operation, arguments,
												   {controlInterface});
	});

	return {};
}



WebgateController::Response WebgateController::getUserInformation(const Request& request)
{
	m_apiRequestCount.ref();

	Response failure;
	const auto connection = checkedConnection(request, failure);
	if (connection.isNull())
	{
		return failure;
	}

	const auto controlInterface = connection->controlInterface();
	const auto login = controlInterface->userLoginName();
	const auto fullName = login.isEmpty() ? QString() : controlInterface->userFullName();

	Response response;
	response.data[keyToString(Key::Login)] = login;
	response.data[keyToString(Key::FullName)] = fullName;
	return response;
}



WebgateController::Response WebgateController::getSessionInformation(const Request& request)
{
	m_apiRequestCount.ref();

	Response failure;
	const auto connection = checkedConnection(request, failure);
	if (connection.isNull())
	{
		return failure;
	}

	const auto sessionInfo = connection->controlInterface()->sessionInfo();

	Response response;
	response.data[keyToString(Key::SessionId)] = sessionInfo.id;
	response.data[keyToString(Key::SessionUptime)] = sessionInfo.uptime;
	response.data[keyToString(Key::SessionClientAddress)] = sessionInfo.clientAddress;
	response.data[keyToString(Key::SessionClientName)] = sessionInfo.clientName;
	response.data[keyToString(Key::SessionHostName)] = sessionInfo.hostName;
	return response;
}



WebgateController::Response WebgateController::debugSleep(const Request& request, int seconds)
{
	Q_UNUSED(request)

	m_apiRequestCount.ref();

	QThread::sleep(ulong(qMax(0, seconds)));

	return {};
}



QString WebgateController::errorString(Error error)
{
	switch (error)
	{
	case Error::NoError: return {};
	case Error::InvalidData: return QStringLiteral("Invalid data");
	case Error::InvalidConnection: return QStringLiteral("Invalid connection");
	case Error::InvalidFeature: return QStringLiteral("Invalid feature");
	case Error::InvalidCredentials: return QStringLiteral("Invalid or incomplete credentials");
	case Error::AuthenticationMethodNotAvailable: return QStringLiteral("Authentication method not offered by server");
	case Error::AuthenticationFailed: return QStringLiteral("Authentication failed");
	case Error::ConnectionLimitReached: return QStringLiteral("Limit for maximum number of connections reached");
	case Error::ConnectionTimedOut: return QStringLiteral("Connection timed out");
	case Error::UnsupportedImageFormat: return QStringLiteral("Unsupported image format");
	case Error::FramebufferNotAvailable: return QStringLiteral("Framebuffer not yet available");
	case Error::FramebufferEncodingError: return QStringLiteral("Framebuffer encoding error");
	case Error::ProtocolMismatch: return QStringLiteral("Protocol mismatch error");
	}
	return {};
}



QString WebgateController::keyToString(Key key)
{
	auto name = QString::fromLatin1(QMetaEnum::fromType<Key>().valueToKey(int(key)));
	if (name.isEmpty() == false)
	{
		name[0] = name[0].toLower();
	}
	return name;
}



QSize WebgateController::requestedImageSize(const ComputerControlInterface::Pointer& controlInterface, int width, int height)
{
	const auto framebufferSize = controlInterface->framebuffer().size();

	if (width > 0 && height > 0)
	{
		return {width, height};
	}
	if (width > 0)
	{
		return framebufferSize.scaled(width, framebufferSize.height(), Qt::KeepAspectRatio);
	}
	if (height > 0)
	{
		return framebufferSize.scaled(framebufferSize.width(), height, Qt::KeepAspectRatio);
	}
	return {-1, -1};
}



bool WebgateController::isValidHost(const QString& host)
{
	return HostAddress::parseHostAndPort(host, nullptr, nullptr);
}



QUuid WebgateController::createConnectionUid()
{
	auto bytes = Crypto::randomBytes(UuidSize);
	if (bytes.size() != UuidSize)
	{
		return {};
	}

	bytes[6] = char((bytes[6] & 0x0f) | 0x40);
	bytes[8] = char((bytes[8] & 0x3f) | 0x80);

	return QUuid::fromRfc4122(bytes);
}



QString WebgateController::statisticsText() const
{
	QReadLocker locker(&m_connectionsLock);

	const auto seconds = StatisticsInterval / 1000;
	return QStringLiteral("Total API requests: %1 (%2/s in the past %3 s)\n<br/>").arg(m_apiRequestCount.loadRelaxed())
			   .arg(m_apiRequestRate.loadRelaxed()).arg(seconds) +
		   QStringLiteral("Framebuffer requests: %1 (%2/s in the past %3 s)\n<br/>").arg(m_framebufferRequestCount.loadRelaxed())
			   .arg(m_framebufferRequestRate.loadRelaxed()).arg(seconds) +
		   QStringLiteral("VNC framebuffer updates: %1 (%2/s in the past %3 s)\n<br/>").arg(m_framebufferUpdateCount.loadRelaxed())
			   .arg(m_framebufferUpdateRate.loadRelaxed()).arg(seconds) +
		   QStringLiteral("Number of client connections: %1<br/>\n").arg(m_connections.size());
}



QString WebgateController::connectionDetails() const
{
	const auto row = [](const QStringList& cells, const QString& tag) {
		QString text;
		for (const auto& cell : cells)
		{
			text += QStringLiteral("<%1>%2</%1>").arg(tag, cell.toHtmlEscaped());
		}
		return QStringLiteral("<tr>%1</tr>\n").arg(text);
	};

	const auto header = row({QStringLiteral("Connection UUID"), QStringLiteral("State"), QStringLiteral("Host"),
							 QStringLiteral("User"), QStringLiteral("Server version")}, QStringLiteral("th"));

	QString rows;
	QReadLocker locker(&m_connectionsLock);
	for (auto it = m_connections.constBegin(); it != m_connections.constEnd(); ++it)
	{
		const auto& controlInterface = it.value()->controlInterface();
		rows += row({it.key().toString(QUuid::WithoutBraces),
					 QString::fromLatin1(QMetaEnum::fromType<ComputerControlInterface::State>().valueToKey(int(controlInterface->state()))),
					 controlInterface->computer().hostAddress(),
					 controlInterface->userLoginName(),
					 QString::fromLatin1(QMetaEnum::fromType<TalvoCore::ApplicationVersion>().valueToKey(int(controlInterface->serverVersion())))},
					QStringLiteral("td"));
	}

	return QStringLiteral("<table border=\"1\">\n%1%2</table>\n").arg(header, rows);
}



int WebgateController::connectionCount() const
{
	QReadLocker locker(&m_connectionsLock);
	return m_connections.size();
}



WebgateController::Response WebgateController::checkConnection(const Request& request)
{
	const auto connection = findConnection(request);
	if (connection.isNull())
	{
		return Error::InvalidConnection;
	}

	runOnWorker([&connection]() {
		const QMutexLocker locker(connection->controlInterface().data());
		connection->idleTimer()->stop();
		connection->idleTimer()->start();
	});

	return {};
}



WebgateLockedConnection WebgateController::lookupConnection(const Request& request)
{
	// the interface is locked before the table lock goes, so that a removal cannot come in between
	QReadLocker locker(&m_connectionsLock);
	return WebgateLockedConnection(findConnection(request));
}



WebgateLockedConnection WebgateController::checkedConnection(const Request& request, Response& failure)
{
	failure = checkConnection(request);
	if (failure.error != Error::NoError)
	{
		return {};
	}

	auto connection = lookupConnection(request);
	if (connection.isNull())
	{
		failure = Error::InvalidConnection;
	}
	return connection;
}



WebgateController::Response WebgateController::checkFeature(const QString& featureUid)
{
	if (TalvoCore::featureManager().feature(QUuid::fromString(featureUid)).flags() == 0)
	{
		return Error::InvalidFeature;
	}
	return {};
}



void WebgateController::removeConnection(const QUuid& connectionUid)
{
	QWriteLocker locker(&m_connectionsLock);
	m_connections.remove(connectionUid);
	m_connectionOwners.remove(connectionUid);
}



void WebgateController::updateStatistics()
{
	const auto update = [](const QAtomicInt& count, int& previous, QAtomicInt& rate) {
		const auto current = count.loadRelaxed();
		rate.storeRelaxed((current - previous) / (StatisticsInterval / 1000));
		previous = current;
	};

	update(m_apiRequestCount, m_previousApiRequestCount, m_apiRequestRate);
	update(m_framebufferRequestCount, m_previousFramebufferRequestCount, m_framebufferRequestRate);
	update(m_framebufferUpdateCount, m_previousFramebufferUpdateCount, m_framebufferUpdateRate);
}



void WebgateController::countFramebufferUpdate()
{
	m_framebufferUpdateCount.ref();
}



WebgateConnectionPointer WebgateController::startConnection(const QString& host, WebgateAuthenticationProxy* proxy)
{
	WebgateConnectionPointer connection;

	runOnWorker([&]() {
		auto* newConnection = new WebgateConnection(host.isEmpty() ? QStringLiteral("localhost") : host);
		// connections and their timers die on the worker thread
		connection = WebgateConnectionPointer(newConnection, [worker = m_workerObject](WebgateConnection* object) {
			QMetaObject::invokeMethod(worker, [object]() { delete object; }, Qt::QueuedConnection);
		});

		const auto controlInterface = newConnection->controlInterface();
		controlInterface->start(QSize(-1, -1), ComputerControlInterface::UpdateMode::ThumbnailsNoPing, proxy);

		// without a connection the interface refused the host and freed the proxy
		if (controlInterface->connection() == nullptr)
		{
			qWarning() << "can't connect to host" << host;
			connection.reset();
			return;
		}

		if (auto* vncConnection = controlInterface->connection()->vncConnection())
		{
			vncConnection->setControlFlag(VncConnection::ControlFlag::CopyPresentedImage, true);
		}
	});

	return connection;
}



void WebgateController::runOnWorker(const std::function<void()>& function) const
{
	QMetaObject::invokeMethod(m_workerObject, function, Qt::BlockingQueuedConnection);
}



WebgateConnectionPointer WebgateController::findConnection(const Request& request) const
{
	const auto uid = connectionUid(request);
	if (uid.isNull())
	{
		return {};
	}

	QReadLocker locker(&m_connectionsLock);
	const auto it = m_connections.constFind(uid);
	if (it == m_connections.constEnd() ||
		m_connectionOwners.value(uid) != WebgatePeerLimits::normalized(request.peerAddress))
	{
		return {};
	}
	return it.value();
}



QUuid WebgateController::connectionUid(const Request& request)
{
	return QUuid::fromString(QString::fromLatin1(request.header(ConnectionUidHeader)).trimmed());
}



QString WebgateController::shortUid(const QUuid& uid)
{
	// the whole uid authorises its holder: logs name only its start
	return uid.toString(QUuid::WithoutBraces).left(8);
}
