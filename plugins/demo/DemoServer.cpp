#include <QDateTime>
#include <QThread>

#include <unistd.h>

#include "DemoConfiguration.h"
#include "DemoServer.h"
#include "DemoServerConnection.h"
#include "PlatformNetworkFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"
#include "VncClientProtocol.h"

namespace {

constexpr int CompressionLevel = 9;
constexpr qint64 MegaByte = 1024 * 1024;

}



DemoServer::DemoServer(int vncServerPort, const Password& vncServerPassword, const Password& demoAccessToken,
					   const DemoConfiguration& configuration, int demoServerPort, QObject* parent) :
	QTcpServer(parent),
	m_configuration(configuration),
	m_keyFrameInterval(configuration.keyFrameInterval() * 1000),
	m_vncServerPort(quint16(vncServerPort)),
	m_demoAccessToken(demoAccessToken),
	m_vncClientProtocol(std::make_unique<VncClientProtocol>(&m_vncServerSocket, vncServerPassword)),
	m_messageQueue(qint64(qMax(configuration.memoryLimit(), 1)) * MegaByte),
	m_bandwidthLimit(0)
{
	auto linkSpeed = 0;
	if (TalvoCore::instance() && configuration.bandwidthLimit() == DemoConfiguration::BandwidthLimitFromLink)
	{
		auto& network = TalvoCore::platform().network();
		linkSpeed = network.interfaceSpeedMbits(network.defaultInterface());
	}
	m_bandwidthLimit = bandwidthLimit(configuration.bandwidthLimit(), linkSpeed);

	connect(&m_vncServerSocket, &QTcpSocket::readyRead, this, &DemoServer::readFromVncServer);
	connect(&m_vncServerSocket, &QTcpSocket::connected, this, [this]() { m_vncServerConnected = true; });
	connect(&m_vncServerSocket, &QTcpSocket::errorOccurred, this, &DemoServer::retryVncConnection);
	connect(&m_framebufferUpdateTimer, &QTimer::timeout, this, &DemoServer::requestFramebufferUpdate);

	m_vncConnectRetryTimer.setSingleShot(true);
	m_vncConnectRetryTimer.setInterval(VncConnectRetryInterval);
	connect(&m_vncConnectRetryTimer, &QTimer::timeout, this, &DemoServer::reconnectToVncServer);

	if (listen(QHostAddress::Any, quint16(demoServerPort)) == false)
	{
		qCritical() << Q_FUNC_INFO << "could not listen to demo server port" << demoServerPort << errorString();
		return;
	}

	m_framebufferUpdateTimer.start(configuration.framebufferUpdateInterval());
	reconnectToVncServer();
}



DemoServer::~DemoServer()
{
	m_vncServerSocket.disconnect(this);
	m_vncServerSocket.abort();

	// the viewer threads read the queue: they end before it goes
	const auto connections = findChildren<DemoServerConnection*>();
	for (auto* connection : connections)
	{
		connection->quit();
	}
	qDeleteAll(connections);
}



int DemoServer::bandwidthLimit(int configuredLimit, int linkSpeedMbits)
{
	if (configuredLimit != DemoConfiguration::BandwidthLimitFromLink)
	{
		return qMax(1, configuredLimit) * KiloByte;
	}

	if (linkSpeedMbits <= 10)
	{
		return UnknownLinkBandwidthLimit;
	}

	// the common link speeds get a sixteenth of their capacity, odd ones a little less
	if (linkSpeedMbits == 100 || linkSpeedMbits == 1000 || linkSpeedMbits == 2500)
	{
		return (linkSpeedMbits / 16) * KiloByte;
	}

	return qMax(1, linkSpeedMbits / 32) * KiloByte;
}



int DemoServer::steppedQuality(int quality, qint64 bytes, qint64 elapsed, int connectionCount, int bandwidthLimit)
{
	const auto totalKB = bytes / KiloByte;
	const auto perClient = qMax<qint64>(1, totalKB * 1000 / qMax<qint64>(1, elapsed));
	const auto total = perClient * qMax(1, connectionCount);
	const qint64 limit = qMax(1, bandwidthLimit);

	if (total > limit)
	{
		return int(qMax<qint64>(0, quality - qMax<qint64>(1, total / limit)));
	}

	if (total < (4 * limit) / 5)
	{
		return int(qMin<qint64>(MaximumQuality, quality + qMax<qint64>(1, limit / total)));
	}

	return quality;
}



rfbPixelFormat DemoServer::requestedPixelFormat()
{
	rfbPixelFormat format{};
	format.bitsPerPixel = 32;
	format.depth = 24;
	format.bigEndian = 0;
	format.trueColour = 1;
	format.redMax = 255;
	format.greenMax = 255;
	format.blueMax = 255;
	format.redShift = 16;
	format.greenShift = 8;
	format.blueShift = 0;
	return format;
}



QList<uint32_t> DemoServer::requestedEncodings(int quality)
{
	return {rfbEncodingTight, rfbEncodingZYWRLE, rfbEncodingZRLE, rfbEncodingUltra, rfbEncodingCopyRect,
			rfbEncodingHextile, rfbEncodingCoRRE, rfbEncodingRRE, rfbEncodingRaw,
			uint32_t(rfbEncodingCompressLevel0 + CompressionLevel), uint32_t(rfbEncodingQualityLevel0 + quality),
			uint32_t(rfbEncodingNewFBSize), uint32_t(rfbEncodingLastRect)};
}



void DemoServer::terminate()
{
	m_vncServerSocket.disconnect(this);
	m_vncConnectRetryTimer.stop();
	m_framebufferUpdateTimer.stop();
	close();

	const auto connections = findChildren<DemoServerConnection*>();
	if (connections.isEmpty())
	{
		deleteLater();
		return;
	}

	for (auto* connection : connections)
	{
		connection->quit();
	}
	for (auto* connection : connections)
	{
		connection->wait(TerminateWaitTime);
	}

	QTimer::singleShot(TerminateRetryInterval, this, &DemoServer::terminate);
}



void DemoServer::lockDataForRead()
{
	QElapsedTimer lockTimer;
	lockTimer.start();

	m_dataLock.lockForRead();

	if (TalvoCore::isDebugging() && lockTimer.elapsed() > ReadLockWarningTime)
	{
		qDebug() << Q_FUNC_INFO << "locking for read took" << lockTimer.elapsed() << "ms in thread"
				 << QThread::currentThreadId();
	}
}



int DemoServer::connectionCount() const
{
	int count = 0;
	for (const auto& connection : m_connections)
	{
		if (connection)
		{
			++count;
		}
	}
	return count;
}



void DemoServer::incomingConnection(qintptr socketDescriptor)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << socketDescriptor;
	}

	if (unauthenticatedConnectionCount() >= MaximumUnauthenticatedConnections)
	{
		qWarning() << Q_FUNC_INFO << "closing a viewer connection: already" << MaximumUnauthenticatedConnections
				   << "connections waiting for authentication";
		::close(int(socketDescriptor));
		return;
	}

	m_pendingConnections.append(socketDescriptor);

	if (m_vncClientProtocol->state() == VncClientProtocol::State::Running)
	{
		acceptPendingConnections();
	}
}



void DemoServer::reconnectToVncServer()
{
	++m_epoch;

	for (const auto& connection : std::as_const(m_connections))
	{
		if (connection)
		{
			connection->quit();
		}
	}
	m_connections.clear();

	m_dataLock.lockForWrite();
	m_messageQueue.clear();
	m_bytesSinceStep = 0;
	m_dataLock.unlock();

	disconnect(&m_vncServerSocket, &QTcpSocket::disconnected, this, &DemoServer::reconnectToVncServer);
	m_vncConnectRetryTimer.stop();
	m_vncServerConnected = false;
	m_vncServerSocket.abort();
	m_vncClientProtocol->reset();
	m_vncClientProtocol->start();
	m_vncServerSocket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_vncServerPort);
	connect(&m_vncServerSocket, &QTcpSocket::disconnected, this, &DemoServer::reconnectToVncServer);

	Q_EMIT restarted(m_epoch.load());
}



void DemoServer::retryVncConnection()
{
	// an attempt that never connected gets no disconnected signal; a lost connection reconnects through it
	if (m_vncServerConnected == false && m_vncServerSocket.state() == QAbstractSocket::UnconnectedState &&
		m_vncConnectRetryTimer.isActive() == false)
	{
		qWarning() << Q_FUNC_INFO << "could not connect to the VNC server at port" << m_vncServerPort
				   << m_vncServerSocket.errorString() << "- retrying";
		m_vncConnectRetryTimer.start();
	}
}



void DemoServer::start()
{
	m_vncClientProtocol->setPixelFormat(requestedPixelFormat());
	m_vncClientProtocol->sendPixelFormat();

	applyEncodings(InitialQuality);

	m_requestFullFramebufferUpdate = true;
	m_bandwidthTimer.restart();
	requestFramebufferUpdate();

	while (m_vncClientProtocol->receiveMessage())
	{
		receiveVncServerMessage();
	}

	acceptPendingConnections();
}



void DemoServer::readFromVncServer()
{
	if (m_vncClientProtocol->state() == VncClientProtocol::State::Running)
	{
		while (m_vncClientProtocol->receiveMessage())
		{
			receiveVncServerMessage();
		}
		return;
	}

	while (m_vncClientProtocol->read())
	{
	}

	if (m_vncClientProtocol->state() == VncClientProtocol::State::Running)
	{
		start();
	}
}



bool DemoServer::receiveVncServerMessage()
{
	const auto& message = m_vncClientProtocol->lastMessage();
	const auto messageType = message.isEmpty() ? -1 : int(quint8(message[0]));

	if (messageType != rfbFramebufferUpdate)
	{
		qWarning() << Q_FUNC_INFO << "skipping server message of type" << messageType;
		return true;
	}

	enqueueFramebufferUpdateMessage(message);

	return true;
}



void DemoServer::requestFramebufferUpdate()
{
	if (m_vncClientProtocol->state() != VncClientProtocol::State::Running)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << Q_FUNC_INFO << "VNC client protocol not yet running";
		}
		return;
	}

	if (m_requestFullFramebufferUpdate == false && m_keyFrameTimer.isValid() &&
		m_keyFrameTimer.elapsed() < m_keyFrameInterval)
	{
		m_vncClientProtocol->requestFramebufferUpdate(true);
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << "Requesting full framebuffer update";
	}
	m_vncClientProtocol->requestFramebufferUpdate(false);
	m_keyFrameTimer.restart();
	m_requestFullFramebufferUpdate = false;
}



void DemoServer::enqueueFramebufferUpdateMessage(const QByteArray& message)
{
	QElapsedTimer lockTimer;
	lockTimer.start();

	m_dataLock.lockForWrite();

	if (TalvoCore::isDebugging() && lockTimer.elapsed() > WriteLockWarningTime)
	{
		qDebug() << Q_FUNC_INFO << "locking for write took" << lockTimer.elapsed() << "ms";
	}

	const auto now = QDateTime::currentMSecsSinceEpoch();
	m_messageQueue.prune(now, lowestNeededIndex(), message.size());

	if (m_bandwidthTimer.elapsed() >= QualityStepInterval)
	{
		stepQuality();
	}

	const auto queued = m_messageQueue.append(now, message);
	if (queued)
	{
		m_bytesSinceStep += message.size();
	}

	m_dataLock.unlock();

	if (queued == false)
	{
		qWarning() << Q_FUNC_INFO << "restarting due to lagging or reconnected client, queue holds"
				   << m_messageQueue.byteCount() << "bytes";
		reconnectToVncServer();
	}
}



void DemoServer::stepQuality()
{
	const auto elapsed = m_bandwidthTimer.elapsed();
	const auto connections = connectionCount();
	const auto newQuality = steppedQuality(m_quality, m_bytesSinceStep, elapsed, connections, m_bandwidthLimit);

	if (newQuality != m_quality)
	{
		applyEncodings(newQuality);
	}

	if (TalvoCore::isDebugging())
	{
		const auto perClient = qMax<qint64>(1, (m_bytesSinceStep / KiloByte) * 1000 / qMax<qint64>(1, elapsed));
		qDebug() << Q_FUNC_INFO << "currently queued messages:" << m_messageQueue.count()
				 << "current queue size (KB):" << m_messageQueue.byteCount() / KiloByte
				 << "transferred in total (KB):" << m_bytesSinceStep / KiloByte
				 << "total bandwidth (KB/s):" << perClient * qMax(1, connections) << "of" << m_bandwidthLimit
				 << "bandwidth per client (KB/s):" << perClient << "quality" << m_quality;
	}

	m_bandwidthTimer.restart();
	m_bytesSinceStep = 0;
}



void DemoServer::applyEncodings(int quality)
{
	m_quality = quality;
	m_vncClientProtocol->setEncodings(requestedEncodings(quality));
	m_vncClientProtocol->sendEncodings();
}



void DemoServer::acceptPendingConnections()
{
	while (m_pendingConnections.isEmpty() == false)
	{
		auto* connection = new DemoServerConnection(this, m_demoAccessToken, quintptr(m_pendingConnections.takeFirst()),
													m_vncClientProtocol->serverInitMessage(), m_epoch.load());
		connect(connection, &DemoServerConnection::synchronizationLost, this, &DemoServer::handleSynchronizationLost,
				Qt::QueuedConnection);
		connect(connection, &QObject::destroyed, this, [this](QObject* object) {
			m_connections.removeIf([object](const QPointer<DemoServerConnection>& entry) {
				return entry.isNull() || entry.data() == object;
			});
		});
		m_connections.append(connection);
		connection->start();
	}
}



void DemoServer::handleSynchronizationLost(int epochId)
{
	if (epochId == m_epoch.load())
	{
		reconnectToVncServer();
	}
}



qint64 DemoServer::lowestNeededIndex() const
{
	auto index = m_messageQueue.endIndex();
	for (const auto& connection : m_connections)
	{
		if (connection)
		{
			index = qMin(index, connection->nextMessageIndex());
		}
	}
	return index;
}



int DemoServer::unauthenticatedConnectionCount() const
{
	auto count = int(m_pendingConnections.size());
	for (const auto& connection : m_connections)
	{
		if (connection && connection->isAuthenticated() == false)
		{
			++count;
		}
	}
	return count;
}
