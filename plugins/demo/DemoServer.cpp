#include <QDateTime>
#include <QtEndian>
#include <QThread>

#include <algorithm>

#include "DemoConfiguration.h"
#include "DemoServer.h"
#include "DemoServerConnection.h"
#include "NativeSocket.h"
#include "PlatformNetworkFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"
#include "TestTimeout.h"
#include "VncClientProtocol.h"

namespace {

constexpr int CompressionLevel = 9;
constexpr qint64 MegaByte = 1024 * 1024;

QHostAddress peerHost(qintptr socketDescriptor)
{
	return HandshakeAdmission::host(NativeSocket::peerAddress(socketDescriptor));
}

}



DemoServer::DemoServer(int vncServerPort, const Password& vncServerPassword, const Password& demoAccessToken,
					   const DemoConfiguration& configuration, int demoServerPort, QObject* parent) :
	QTcpServer(parent),
	m_configuration(configuration),
	m_keyFrameInterval(configuration.keyFrameInterval() * 1000),
	m_vncServerPort(quint16(vncServerPort)),
	m_demoAccessToken(demoAccessToken),
	m_vncClientProtocol(std::make_unique<VncClientProtocol>(&m_vncServerSocket, vncServerPassword)),
	m_messageQueue(qint64(qMax(configuration.memoryLimit(), 1)) * MegaByte,
				   queueTimes()),
	m_bandwidthLimit(0)
{
	m_admissionClock.start();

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

	m_idleTimer.setSingleShot(true);
	m_idleTimer.setInterval(TestTimeout::milliseconds(IdleTimeName, IdleTime));
	connect(&m_idleTimer, &QTimer::timeout, this, &DemoServer::rest);

	if (listen(QHostAddress::Any, quint16(demoServerPort)) == false)
	{
		qCritical() << Q_FUNC_INFO << "could not listen to demo server port" << demoServerPort << errorString();
		return;
	}

	if (const auto reportInterval = qEnvironmentVariableIntValue(QueueReportVariable); reportInterval > 0)
	{
		connect(&m_queueReportTimer, &QTimer::timeout, this, &DemoServer::reportQueue);
		m_queueReportTimer.start(reportInterval);
	}

	// the viewers come once the console has started their clients
	m_framebufferUpdateTimer.start(configuration.framebufferUpdateInterval());
	reconnectToVncServer();
	updateIdleTimer();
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



DemoMessageQueue::Times DemoServer::queueTimes()
{
	const DemoMessageQueue::Times defaults;
	DemoMessageQueue::Times times;
	times.retention = TestTimeout::milliseconds(RetentionTimeName, int(defaults.retention));
	times.maximumLag = TestTimeout::milliseconds(MaximumLagName, int(defaults.maximumLag));
	if (times.maximumLag <= times.retention)
	{
		qCritical() << Q_FUNC_INFO << "ignoring the demo queue times: a retention of" << times.retention
					<< "ms needs a longer lag than" << times.maximumLag << "ms; using" << defaults.retention << "and"
					<< defaults.maximumLag;
		return defaults;
	}
	return times;
}



bool DemoServer::resetCompressionStreams(QByteArray& message)
{
	constexpr int UpdateHeaderSize = 4;
	constexpr int RectHeaderSize = 12;
	constexpr int CopyRectSize = 4;
	constexpr char ResetAllStreams = 0x0f;

	if (message.size() < UpdateHeaderSize || quint8(message[0]) != rfbFramebufferUpdate)
	{
		return false;
	}

	const auto rectCount = qFromBigEndian<quint16>(message.constData() + 2);
	qint64 position = UpdateHeaderSize;
	for (int rect = 0; rect < rectCount && position + RectHeaderSize <= message.size(); ++rect)
	{
		const auto* header = message.constData() + position;
		const qint64 width = qFromBigEndian<quint16>(header + 4);
		const qint64 height = qFromBigEndian<quint16>(header + 6);
		const auto encoding = qFromBigEndian<quint32>(header + 8);
		position += RectHeaderSize;

		switch (encoding)
		{
		case rfbEncodingTight:
			if (position >= message.size())
			{
				return false;
			}
			message[position] = char(message[position] | ResetAllStreams);
			return true;
		case quint32(rfbEncodingNewFBSize):
			break;
		case rfbEncodingCopyRect:
			position += CopyRectSize;
			break;
		case rfbEncodingRaw:
			position += width * height * requestedPixelFormat().bitsPerPixel / 8;
			break;
		default:
			// LastRect ends the update; the rectangles of another encoding are not stepped over, and a
			// server sends the pixels of an update in one encoding, so none of its rectangles is Tight
			return false;
		}
	}

	return false;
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
	// no ZRLE, ZYWRLE or zlib: their compression streams run from the start of the connection with no way
	// to tell a decoder to start them afresh, so a viewer who joined later could never decode them
	return {rfbEncodingTight, rfbEncodingUltra, rfbEncodingCopyRect,
			rfbEncodingHextile, rfbEncodingCoRRE, rfbEncodingRRE, rfbEncodingRaw,
			uint32_t(rfbEncodingCompressLevel0 + CompressionLevel), uint32_t(rfbEncodingQualityLevel0 + quality),
			uint32_t(rfbEncodingNewFBSize), uint32_t(rfbEncodingLastRect)};
}



void DemoServer::terminate()
{
	m_vncServerSocket.disconnect(this);
	m_vncConnectRetryTimer.stop();
	m_framebufferUpdateTimer.stop();
	m_idleTimer.stop();
	m_queueReportTimer.stop();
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

	const auto host = peerHost(socketDescriptor);
	if (admit(host) == false)
	{
		NativeSocket::close(socketDescriptor);
		return;
	}

	m_pendingConnections.append({socketDescriptor, host});
	m_idleTimer.stop();

	if (m_resting)
	{
		// it waits for the key frame of the new chain
		wake();
	}
	else if (m_vncClientProtocol->state() == VncClientProtocol::State::Running)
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

	m_renewingConnection = false;
	connectToVncServer();
	updateIdleTimer();

	Q_EMIT restarted(m_epoch.load());
}



void DemoServer::renewVncConnection()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << "a viewer needs a key frame: connecting to the VNC server anew";
	}

	m_previousServerInitMessage = m_vncClientProtocol->serverInitMessage();
	m_renewingConnection = true;
	connectToVncServer();
}



void DemoServer::connectToVncServer()
{
	disconnect(&m_vncServerSocket, &QTcpSocket::disconnected, this, &DemoServer::reconnectToVncServer);
	m_vncConnectRetryTimer.stop();
	m_vncServerConnected = false;
	m_vncServerSocket.abort();
	m_vncClientProtocol->reset();
	m_vncClientProtocol->start();
	m_vncServerSocket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_vncServerPort);
	connect(&m_vncServerSocket, &QTcpSocket::disconnected, this, &DemoServer::reconnectToVncServer);
}



void DemoServer::retryVncConnection()
{
	// an attempt that never connected gets no disconnected signal; a lost connection reconnects through it
	if (m_resting == false && m_vncServerConnected == false && m_vncServerSocket.state() == QAbstractSocket::UnconnectedState &&
		m_vncConnectRetryTimer.isActive() == false)
	{
		qWarning() << Q_FUNC_INFO << "could not connect to the VNC server at port" << m_vncServerPort
				   << m_vncServerSocket.errorString() << "- retrying";
		m_vncConnectRetryTimer.start();
	}
}



void DemoServer::start()
{
	const auto renewed = m_renewingConnection;
	m_renewingConnection = false;
	// the viewers know the screen as it was; another size or format needs them to start over
	if (renewed && m_vncClientProtocol->serverInitMessage() != m_previousServerInitMessage)
	{
		qWarning() << Q_FUNC_INFO << "the VNC server's screen changed while connecting anew: restarting";
		reconnectToVncServer();
		return;
	}

	m_vncClientProtocol->setPixelFormat(requestedPixelFormat());
	m_vncClientProtocol->sendPixelFormat();

	// viewers that watch on keep the quality they had
	applyEncodings(renewed ? m_quality : InitialQuality);

	// the answer to the first request of a connection is the only full update whose compressed data
	// needs nothing that came before: there a viewer can start
	m_dataLock.lockForWrite();
	m_messageQueue.markKeyFrame();
	m_dataLock.unlock();
	m_resetCompressionStreams = true;

	m_requestFullFramebufferUpdate = true;
	if (renewed == false)
	{
		m_bandwidthTimer.restart();
	}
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
	auto message = m_vncClientProtocol->lastMessage();
	const auto messageType = message.isEmpty() ? -1 : int(quint8(message[0]));

	if (messageType != rfbFramebufferUpdate)
	{
		qWarning() << Q_FUNC_INFO << "skipping server message of type" << messageType;
		return true;
	}

	// the viewers that watch on decode the new connection's streams from their start, as new ones do
	if (m_resetCompressionStreams && resetCompressionStreams(message))
	{
		m_resetCompressionStreams = false;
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

	++m_fullUpdateRequests;
	if (TalvoCore::isDebugging())
	{
		// numbered, so that the log keeps each line instead of counting repeats
		qDebug() << Q_FUNC_INFO << "Requesting full framebuffer update" << m_fullUpdateRequests;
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
	const auto droppedNeeded = m_messageQueue.prune(now, lowestNeededIndex(), message.size());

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

	if (droppedNeeded > 0 && TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << "the queue reached its limit of" << m_messageQueue.memoryLimit() << "bytes:" << droppedNeeded
				 << "messages went that a viewer had not taken yet";
	}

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



void DemoServer::reportQueue()
{
	m_dataLock.lockForRead();
	const auto count = m_messageQueue.count();
	const auto bytes = m_messageQueue.byteCount();
	m_dataLock.unlock();
	// numbered, so that the log keeps each line instead of counting repeats
	qWarning() << Q_FUNC_INFO << "demo queue: messages" << count << "bytes" << bytes << "viewers" << connectionCount()
			   << "report" << ++m_queueReports;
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
		const auto pending = m_pendingConnections.takeFirst();
		auto* connection = new DemoServerConnection(this, m_demoAccessToken, quintptr(pending.socketDescriptor),
													m_vncClientProtocol->serverInitMessage(), m_epoch.load(), pending.host);
		connect(connection, &DemoServerConnection::synchronizationLost, this, &DemoServer::handleSynchronizationLost,
				Qt::QueuedConnection);
		connect(connection, &DemoServerConnection::keyFrameNeeded, this, &DemoServer::handleKeyFrameNeeded,
				Qt::QueuedConnection);
		connect(connection, &DemoServerConnection::endedUnauthenticated, this, [this, host = pending.host]() {
			m_admission.countUnauthenticatedEnd(host, m_admissionClock.elapsed());
		}, Qt::QueuedConnection);
		connect(connection, &QObject::destroyed, this, [this](QObject* object) {
			m_connections.removeIf([object](const QPointer<DemoServerConnection>& entry) {
				return entry.isNull() || entry.data() == object;
			});
			updateIdleTimer();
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



void DemoServer::handleKeyFrameNeeded(int epochId)
{
	// viewers joining together need one key frame, not one each
	if (epochId != m_epoch.load() || m_renewingConnection || m_messageQueue.newestKeyFrame() >= 0 ||
		m_vncClientProtocol->state() != VncClientProtocol::State::Running)
	{
		return;
	}

	renewVncConnection();
}



qint64 DemoServer::lowestNeededIndex() const
{
	auto index = m_messageQueue.endIndex();
	for (const auto& connection : m_connections)
	{
		// a viewer still in its handshake gets the newest key frame later, and needs nothing yet; nor
		// does one who fell behind what the queue holds: it goes on from a key frame
		if (connection && connection->nextMessageIndex() >= m_messageQueue.firstIndex())
		{
			index = qMin(index, connection->nextMessageIndex());
		}
	}
	return index;
}



bool DemoServer::hasViewers() const
{
	if (m_pendingConnections.isEmpty() == false)
	{
		return true;
	}
	return std::any_of(m_connections.cbegin(), m_connections.cend(),
					   [](const QPointer<DemoServerConnection>& connection) { return connection.isNull() == false; });
}



void DemoServer::updateIdleTimer()
{
	if (hasViewers())
	{
		m_idleTimer.stop();
	}
	else if (m_resting == false && m_idleTimer.isActive() == false && isListening())
	{
		m_idleTimer.start();
	}
}



void DemoServer::rest()
{
	if (hasViewers() || m_resting)
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << "no viewers: leaving the VNC server alone until one comes";
	}

	m_resting = true;
	m_framebufferUpdateTimer.stop();
	m_vncConnectRetryTimer.stop();
	disconnect(&m_vncServerSocket, &QTcpSocket::disconnected, this, &DemoServer::reconnectToVncServer);
	m_vncServerSocket.abort();
	m_vncServerConnected = false;
	m_vncClientProtocol->reset();
	m_renewingConnection = false;

	m_dataLock.lockForWrite();
	m_messageQueue.clear();
	m_bytesSinceStep = 0;
	m_dataLock.unlock();
}



void DemoServer::wake()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << "a viewer comes: connecting to the VNC server";
	}

	m_resting = false;
	m_framebufferUpdateTimer.start(m_configuration.framebufferUpdateInterval());
	reconnectToVncServer();
}



bool DemoServer::admit(const QHostAddress& host)
{
	// the viewers in their threads were accepted before those still pending
	QList<HandshakeAdmission::Waiting> waiting;
	QList<DemoServerConnection*> threads;
	for (const auto& connection : std::as_const(m_connections))
	{
		if (connection && connection->isWaiting())
		{
			waiting.append({connection->peerHost(), connection->handshakeProgress()});
			threads.append(connection);
		}
	}
	for (const auto& pending : std::as_const(m_pendingConnections))
	{
		waiting.append({pending.host, 0});
	}

	const auto decision = m_admission.decide(waiting, host, false, m_admissionClock.elapsed());
	switch (decision.verdict)
	{
	case HandshakeAdmission::Verdict::Admit:
		return true;

	case HandshakeAdmission::Verdict::AdmitInPlaceOf:
	{
		const auto victimHost = waiting.value(decision.victim).host;
		if (decision.victim < threads.size())
		{
			threads[decision.victim]->evict();
		}
		else if (decision.victim - threads.size() < m_pendingConnections.size())
		{
			NativeSocket::close(m_pendingConnections.takeAt(decision.victim - threads.size()).socketDescriptor);
			m_admission.countUnauthenticatedEnd(victimHost, m_admissionClock.elapsed());
		}
		if (m_rejections.add(QStringLiteral("that had not authenticated yet closed to make room for others"), victimHost))
		{
			qWarning() << Q_FUNC_INFO << "closing a viewer connection from" << victimHost.toString()
					   << "that has not authenticated yet to make room for one from" << host.toString();
		}
		return true;
	}

	case HandshakeAdmission::Verdict::RejectHost:
		if (m_rejections.add(QStringLiteral("rejected because their host had %1 connections waiting for authentication")
								 .arg(MaximumUnauthenticatedConnectionsPerHost), host))
		{
			qWarning() << Q_FUNC_INFO << "closing a viewer connection from" << host.toString() << "which already has"
					   << MaximumUnauthenticatedConnectionsPerHost << "connections waiting for authentication";
		}
		return false;

	case HandshakeAdmission::Verdict::RejectWaiting:
	case HandshakeAdmission::Verdict::RejectTotal:
		if (m_rejections.add(QStringLiteral("rejected because %1 connections were waiting for authentication")
								 .arg(MaximumUnauthenticatedConnections), host))
		{
			qWarning() << Q_FUNC_INFO << "closing a viewer connection from" << host.toString() << "- already"
					   << MaximumUnauthenticatedConnections << "connections waiting for authentication";
		}
		return false;
	}

	return false;
}
