#include <QCoreApplication>
#include <QHostAddress>
#include <QMutexLocker>
#include <QReadLocker>
#include <QTimer>
#include <QWriteLocker>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>

#include <rfb/rfbclient.h>

#include "FramebufferScaler.h"
#include "HostAddress.h"
#include "NativeSocket.h"
#include "PlatformNetworkFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "VncEvent.h"

#ifdef LIBVNCSERVER_HAVE_LIBJPEG
// the client library's own TurboJPEG wrapper, whose decoder handle its cleanup does not free
extern "C" int tjDestroy(void* handle);
#endif


namespace {

// A larger framebuffer than this is no screen but a server trying to make us allocate.
constexpr qint64 MaximumFramebufferDimension = 16384;

// What a host ping may take.
constexpr int PingTimeBound = 5000;

constexpr int BytesPerPixel = 4;

QAtomicInt s_loggingInitialized{0};

void* tagPointer(int tag)
{
	return reinterpret_cast<void*>(intptr_t(tag));
}

// The library takes whole seconds and reads 0 as "no time-out at all".
unsigned int librarySeconds(int milliseconds)
{
	return unsigned(qMax(milliseconds, VncConnectionConfiguration::MinimumLibraryTimeout) / 1000);
}

}


VncConnection::VncConnection(QObject* parent) :
	QThread(parent),
	// without it queued events wait for the end of the pass's wait for server messages
	m_wakeDescriptor(NativeSocket::createWakeUpDescriptor())
{
	if (m_wakeDescriptor < 0)
	{
		qWarning() << "no event descriptor, queued events wait for the connection's next pass: error"
				   << NativeSocket::lastError();
	}

	if (s_loggingInitialized.testAndSetOrdered(0, 1))
	{
		initLogging(TalvoCore::isDebugging());
	}

	if (TalvoCore::instance() == nullptr)
	{
		m_defaultPort = 11100;
		return;
	}

	const auto& config = TalvoCore::config();
	m_defaultPort = config.talvoServerPort();

	if (config.useCustomVncConnectionSettings())
	{
		m_threadTerminationTimeout = config.vncConnectionThreadTerminationTimeout();
		m_connectTimeout = config.vncConnectionConnectTimeout();
		m_readTimeout = config.vncConnectionReadTimeout();
		m_connectionRetryInterval = config.vncConnectionRetryInterval();
		m_messageWaitTimeout = config.vncConnectionMessageWaitTimeout();
		m_initialFramebufferUpdateTimeout = config.vncConnectionInitialFramebufferUpdateTimeout();
		m_framebufferUpdateTimeout = config.vncConnectionFramebufferUpdateTimeout();
		m_socketKeepaliveIdleTime = config.vncConnectionSocketKeepaliveIdleTime();
		m_socketKeepaliveInterval = config.vncConnectionSocketKeepaliveInterval();
		m_socketKeepaliveCount = config.vncConnectionSocketKeepaliveCount();
	}
}



VncConnection::~VncConnection()
{
	if (isRunning())
	{
		// every blocking step of the thread ends on stop() or within a bound of its own; ending the thread
		// forcibly instead could leave a lock held or the heap half changed for the rest of the process
		stop();
		qWarning() << "Waiting for VNC connection thread to finish.";
		if (wait(QDeadlineTimer(threadWaitBound())) == false)
		{
			qCritical() << "VNC connection thread still running after" << threadWaitBound() << "ms - waiting on";
			wait();
		}
	}

	clearEventQueue();
	closeWatchedSocket();
	takePendingDeletion(this);

	if (m_wakeDescriptor >= 0)
	{
		NativeSocket::close(m_wakeDescriptor);
	}
}



void VncConnection::restart()
{
	if (isRunning() == false)
	{
		setControlFlag(ControlFlag::StopRequested, false);
		start(QThread::InheritPriority);
	}
	else
	{
		setControlFlag(ControlFlag::ReconnectRequested, true);
	}
}



void VncConnection::stop()
{
	{
		// the hooks see the flag; the client itself belongs to the connection thread
		QMutexLocker locker(&m_globalMutex);
		setControlFlag(ControlFlag::StopRequested, true);

		if (m_watchedSocket >= 0)
		{
			NativeSocket::shutdown(m_watchedSocket);
		}
	}

	{
		QMutexLocker locker(&m_scaledFramebufferMutex);
		m_scaledFramebuffer = QImage();
	}

	wakeSleeper();
}



void VncConnection::finishSending()
{
	QMutexLocker locker(&m_globalMutex);
	if (m_watchedSocket >= 0)
	{
		m_sendingFinished = 1;
		NativeSocket::shutdownSending(m_watchedSocket);
	}
}



void VncConnection::stopAndDeleteLater()
{
	stop();

	{
		auto& pending = pendingDeletions();
		QMutexLocker pendingLocker(&pending.mutex);
		pending.connections.insert(this);
	}

	QMutexLocker locker(&m_globalMutex);
	setControlFlag(ControlFlag::DeleteWhenDone, true);
	if (isRunning() == false || m_runEnded)
	{
		deleteLaterInMainThread();
	}
}



void VncConnection::deleteLaterInMainThread()
{
	if (m_deletionPosted.testAndSetOrdered(0, 1) == false)
	{
		return;
	}

	QObject* context = TalvoCore::instance();
	if (context == nullptr)
	{
		context = QCoreApplication::instance();
	}

	QTimer::singleShot(0, context, [this]() {
		// the core's teardown may have taken it already
		if (takePendingDeletion(this) == false)
		{
			return;
		}
		// the thread posts this at its very end; let it finish first
		wait(QDeadlineTimer(threadWaitBound()));
		delete this;
	});
}



void VncConnection::finishPendingDeletions()
{
	QSet<VncConnection*> connections;
	{
		auto& pending = pendingDeletions();
		QMutexLocker locker(&pending.mutex);
		connections.swap(pending.connections);
	}

	// all threads wind down at once; each deletion then waits for its own within the usual bound
	for (auto* connection : std::as_const(connections))
	{
		connection->stop();
	}
	qDeleteAll(connections);
}



VncConnection::PendingDeletions& VncConnection::pendingDeletions()
{
	static PendingDeletions pending;
	return pending;
}



bool VncConnection::takePendingDeletion(VncConnection* connection)
{
	auto& pending = pendingDeletions();
	QMutexLocker locker(&pending.mutex);
	return pending.connections.remove(connection);
}



bool VncConnection::setHost(const QString& host)
{
	QString parsedHost;
	int parsedPort = -1;
	const bool valid = HostAddress::parseHostAndPort(host, &parsedHost, &parsedPort);
	if (valid == false)
	{
		qWarning() << "invalid host address" << host;
	}

	// an IPv4 address written as IPv4-mapped IPv6 is reached (and pinged) as plain IPv4
	bool isIpv4 = false;
	const auto ipv4 = QHostAddress(parsedHost).toIPv4Address(&isIpv4);
	if (isIpv4)
	{
		parsedHost = QHostAddress(ipv4).toString();
	}

	QMutexLocker locker(&m_globalMutex);
	m_host = parsedHost;
	if (parsedPort > 0)
	{
		m_port = parsedPort;
	}

	return valid;
}



QString VncConnection::host() const
{
	QMutexLocker locker(&m_globalMutex);
	return m_host;
}



void VncConnection::setPort(int port)
{
	if (port >= 0)
	{
		QMutexLocker locker(&m_globalMutex);
		m_port = port;
	}
}



int VncConnection::port() const
{
	QMutexLocker locker(&m_globalMutex);
	return m_port;
}



int VncConnection::effectivePort() const
{
	QMutexLocker locker(&m_globalMutex);
	return m_port >= 0 ? m_port : m_defaultPort;
}



void VncConnection::setServerReachable()
{
	setControlFlag(ControlFlag::HostAnswered, true);
}



void VncConnection::setScaledSize(QSize size)
{
	QMutexLocker locker(&m_globalMutex);
	if (m_scaledSize != size)
	{
		m_scaledSize = size;
		setControlFlag(ControlFlag::RescalePending, true);
	}
}



QSize VncConnection::scaledSize() const
{
	QMutexLocker locker(&m_globalMutex);
	return m_scaledSize;
}



void VncConnection::setFramebufferUpdateInterval(int interval)
{
	m_framebufferUpdateInterval = interval;

	if (state() == State::Connected)
	{
		wakeSleeper();
	}
}



void VncConnection::setQuality(Quality quality)
{
	const auto previousQuality = m_quality.fetchAndStoreOrdered(int(quality));
	setControlFlag(ControlFlag::EncodingsUpdated, true);

	if (int(quality) < previousQuality && isControlFlagSet(ControlFlag::NoFramebufferUpdates) == false)
	{
		enqueueEvent(new VncFullFramebufferUpdateRequestEvent);
	}
}



void VncConnection::setUseRemoteCursor(bool enabled)
{
	// the connection thread alone writes the client's settings: it reads them whenever it likes
	m_useRemoteCursor.storeRelease(enabled ? 1 : 0);
	setControlFlag(ControlFlag::EncodingsUpdated, true);
	wakeSleeper();
}



void VncConnection::setSecurityTypes(const QList<uint32_t>& securityTypes)
{
	QMutexLocker locker(&m_globalMutex);
	m_securityTypes = securityTypes;
}



void VncConnection::setControlFlag(ControlFlag flag, bool on)
{
	if (on)
	{
		m_controlFlags.fetchAndOrOrdered(uint(flag));
	}
	else
	{
		m_controlFlags.fetchAndAndOrdered(~uint(flag));
	}
}



bool VncConnection::isControlFlagSet(ControlFlag flag) const
{
	return (m_controlFlags.loadAcquire() & uint(flag)) != 0;
}



QImage VncConnection::image()
{
	QReadLocker locker(&m_imgLock);
	return m_presentedImage;
}



QImage VncConnection::scaledFramebuffer()
{
	rescaleFramebuffer();

	QMutexLocker locker(&m_scaledFramebufferMutex);
	return m_scaledFramebuffer;
}



void VncConnection::rescaleFramebuffer()
{
	const auto size = scaledSize();

	QMutexLocker locker(&m_scaledFramebufferMutex);

	if (hasValidFramebuffer() == false || size == QSize(0, 0))
	{
		m_scaledFramebuffer = QImage();
		return;
	}

	if (isControlFlagSet(ControlFlag::RescalePending) == false)
	{
		return;
	}

	QReadLocker imageLocker(&m_imgLock);
	if (m_presentedImage.isNull() == false && m_presentedImage.size().isValid())
	{
		// in this thread, and only where the screen changed: Qt's smooth scaling hands every large
		// source to its thread pool, however small the thumbnail
		if (m_rescaleAll || m_scaledFramebuffer.size() != size || m_scaledFramebuffer.format() != m_presentedImage.format() ||
			FramebufferScaler::canScale(m_presentedImage, size) == false)
		{
			m_scaledFramebuffer = FramebufferScaler::scaled(m_presentedImage, size);
		}
		else
		{
			FramebufferScaler::rescale(m_presentedImage, m_scaledFramebuffer, m_rescaleRect);
		}
		m_rescaleRect = {};
		m_rescaleAll = false;
		setControlFlag(ControlFlag::RescalePending, false);
	}
}



void VncConnection::enqueueEvent(VncEvent* event)
{
	if (state() != State::Connected)
	{
		delete event;
		return;
	}

	{
		QMutexLocker locker(&m_eventQueueMutex);
		m_eventQueue.enqueue(event);
	}

	wakeSleeper();
}



void VncConnection::keyEvent(unsigned int keysym, bool pressed)
{
	enqueueEvent(new VncKeyEvent(keysym, pressed));
}



void VncConnection::mouseEvent(int x, int y, int buttonMask)
{
	enqueueEvent(new VncPointerEvent(x, y, buttonMask));
}



void VncConnection::clientCut(const QString& text)
{
	enqueueEvent(new VncClientCutEvent(text));
}



bool VncConnection::isEventQueueEmpty()
{
	{
		QMutexLocker locker(&m_eventQueueMutex);
		if (m_eventQueue.isEmpty() == false)
		{
			return false;
		}
	}

	// closing a socket with unread input resets the connection, and the reset discards whatever the
	// peer has not acknowledged yet
	QMutexLocker locker(&m_globalMutex);
	return m_watchedSocket < 0 || NativeSocket::hasUnacknowledgedData(m_watchedSocket) == false;
}



bool VncConnection::hasQueuedEvents()
{
	QMutexLocker locker(&m_eventQueueMutex);
	return m_eventQueue.isEmpty() == false;
}



void VncConnection::requestFramebufferUpdate(FramebufferUpdateType updateType)
{
	if (m_client == nullptr || isControlFlagSet(ControlFlag::NoFramebufferUpdates))
	{
		return;
	}

	switch (updateType)
	{
	case FramebufferUpdateType::Full:
		SendFramebufferUpdateRequest(m_client, 0, 0, m_client->width, m_client->height, FALSE);
		break;
	case FramebufferUpdateType::Incremental:
		SendIncrementalFramebufferUpdateRequest(m_client);
		break;
	}
}



int VncConnection::incrementalUpdateTimeout(int interval, bool validFramebuffer, int initialTimeout,
											int fullUpdateTimeout, int unansweredRequests)
{
	if (interval > 0)
	{
		// a paced console asks once per interval, and its server passes no more on than that
		return qMax(validFramebuffer ? interval : qMin(interval, initialTimeout),
					VncConnectionConfiguration::MinimumIncrementalUpdateTimeout);
	}

	// the library asks again after every update; a server that holds that request while its screen
	// stands still must not be sent a stream of requests it reads behind the console's input
	const auto steps = qBound(0, unansweredRequests, VncConnectionConfiguration::MaximumRequestBackoffSteps);
	const auto timeout = qint64(VncConnectionConfiguration::UnansweredRequestTimeout) << steps;
	return int(qMin(timeout, qint64(qMax(fullUpdateTimeout, VncConnectionConfiguration::UnansweredRequestTimeout))));
}



void VncConnection::presentFramebufferUpdate()
{
	if (m_dirtyRects.isEmpty())
	{
		return;
	}

	{
		QWriteLocker locker(&m_imgLock);
		const auto imageRect = m_image.rect();
		if (m_presentedImage.size() == m_image.size())
		{
			for (const auto& dirtyRect : std::as_const(m_dirtyRects))
			{
				const auto rect = dirtyRect.intersected(imageRect);
				if (rect.isEmpty())
				{
					continue;
				}
				const auto rowBytes = size_t(rect.width()) * BytesPerPixel;
				const auto offset = size_t(rect.x()) * BytesPerPixel;
				for (int y = rect.top(); y <= rect.bottom(); ++y)
				{
					memcpy(m_presentedImage.scanLine(y) + offset, m_image.constScanLine(y) + offset, rowBytes);
				}
			}
		}
	}

	for (const auto& rect : std::as_const(m_dirtyRects))
	{
		Q_EMIT imageUpdated(rect.x(), rect.y(), rect.width(), rect.height());
	}

	m_dirtyRects.clear();
}



void* VncConnection::clientData(rfbClient* client, int tag)
{
	if (client == nullptr)
	{
		return nullptr;
	}

	return rfbClientGetClientData(client, tagPointer(tag));
}



void VncConnection::setClientData(int tag, void* data)
{
	// the hooks read the client's data on the connection thread without any lock
	if (QThread::currentThread() != this)
	{
		qCritical() << "refusing to set client data" << tag << "from outside the connection thread";
		return;
	}

	if (m_client != nullptr)
	{
		rfbClientSetClientData(m_client, tagPointer(tag), data);
	}
}



void VncConnection::initLogging(bool debug)
{
	rfbClientLog = debug ? rfbClientLogDebug : rfbClientLogNone;
	rfbClientErr = debug ? rfbClientLogDebug : rfbClientLogNone;
}



qint64 VncConnection::libvncClientDispatcher(char* buffer, qint64 bytes, SocketDevice::SocketOperation operation, void* user)
{
	auto* client = static_cast<rfbClient*>(user);
	if (client == nullptr || buffer == nullptr || bytes <= 0 || bytes > INT_MAX)
	{
		return 0;
	}

	switch (operation)
	{
	case SocketDevice::SocketOperation::Read:
		return ReadFromRFBServer(client, buffer, unsigned(bytes)) ? bytes : 0;
	case SocketDevice::SocketOperation::Write:
		return WriteToRFBServer(client, buffer, unsigned(bytes)) ? bytes : 0;
	}

	return 0;
}



void VncConnection::dropConnection(rfbClient* client)
{
	// the library would go on reading (up to its read time-out) or writing into a stream that is out
	// of step; this makes its next read or write fail at once, and the thread then connects anew
	NativeSocket::shutdown(client->sock);
}



int VncConnection::threadWaitBound() const
{
	if (m_threadTerminationTimeout < 0)
	{
		return -1;
	}

	// a host ping in progress is not cut short
	return qMax(m_threadTerminationTimeout, PingTimeBound);
}



void VncConnection::run()
{
	// the library writes without MSG_NOSIGNAL: a server that went away must not end the whole program
	NativeSocket::ignoreBrokenPipeInThisThread();

	{
		QMutexLocker locker(&m_globalMutex);
		m_runEnded = false;
	}

	while (isControlFlagSet(ControlFlag::StopRequested) == false)
	{
		QElapsedTimer connectionTimer;
		connectionTimer.start();

		establishConnection();
		handleConnection();
		closeConnection();

		const auto interval = framebufferUpdateInterval();
		const auto pause = interval > 0 ? interval : m_connectionRetryInterval;
		const auto remaining = pause - connectionTimer.elapsed();
		if (remaining > 0)
		{
			sleep(int(remaining));
		}
	}

	clearEventQueue();

	QMutexLocker locker(&m_globalMutex);
	m_runEnded = true;
	if (isControlFlagSet(ControlFlag::DeleteWhenDone))
	{
		deleteLaterInMainThread();
	}
}



void VncConnection::establishConnection()
{
	setState(State::Connecting);
	setControlFlag(ControlFlag::ReconnectRequested, false);
	m_framebufferState = int(FramebufferState::Invalid);

	while (isControlFlagSet(ControlFlag::StopRequested) == false && state() != State::Connected)
	{
		auto* client = createClient();

		setClientData(VncConnectionTag, this);
		Q_EMIT connectionPrepared();

		{
			QMutexLocker locker(&m_globalMutex);
			client->serverPort = m_port >= 0 ? m_port : m_defaultPort;
			free(client->serverHost);
			client->serverHost = strdup(m_host.toUtf8().constData());
		}

		setControlFlag(ControlFlag::HostAnswered, false);

		const auto connected = connectClient(client);
		if (connected == TcpConnector::Result::Connected && rfbInitClient(client, nullptr, nullptr))
		{
			if (isControlFlagSet(ControlFlag::StopRequested))
			{
				return;
			}

			m_fullFramebufferUpdateTimer.restart();
			m_incrementalFramebufferUpdateTimer.restart();
			m_unansweredUpdateRequests = 0;

			if (TalvoCore::instance() != nullptr)
			{
				TalvoCore::platform().network().configureSocketKeepalive(client->sock, true,
																		   m_socketKeepaliveIdleTime,
																		   m_socketKeepaliveInterval,
																		   m_socketKeepaliveCount);
			}

			setState(State::Connected);
		}
		else
		{
			{
				QMutexLocker locker(&m_globalMutex);
				m_client = nullptr;
			}
			closeWatchedSocket();

			// a client that got as far as the library has been freed by it already
			if (connected != TcpConnector::Result::Connected)
			{
				rfbClientCleanup(client);
			}

			if (isControlFlagSet(ControlFlag::StopRequested))
			{
				return;
			}

			handleFailedAttempt(connected);

			const auto interval = framebufferUpdateInterval();
			sleep(interval > 0 ? interval : m_connectionRetryInterval);
		}
	}
}



TcpConnector::Result VncConnection::connectClient(rfbClient* client)
{
	// the library's own connect and name look-up would hold the thread until their time-outs, whatever
	// stop() does: the connection is made here, where a stop ends the waits, and handed to the library
	TcpConnector connector(m_wakeDescriptor, [this]() { return isControlFlagSet(ControlFlag::StopRequested); });
	// the same shortest time-out as the library's, which a setting of 0 gave
	const auto result = connector.connect(host(), effectivePort(),
										  qMax(m_connectTimeout, VncConnectionConfiguration::MinimumLibraryTimeout));
	m_attemptedAddress = connector.address();
	if (result != TcpConnector::Result::Connected)
	{
		return result;
	}

	client->sock = connector.takeSocket();
	client->listenSpecified = TRUE;

	// from here on a stop ends the handshake's blocking reads and writes too
	QMutexLocker locker(&m_globalMutex);
	m_watchedSocket = NativeSocket::duplicate(client->sock);
	if (m_watchedSocket == NativeSocket::Invalid)
	{
		qWarning() << "could not watch the connection's socket, a stop waits for its time-outs, error"
				   << NativeSocket::lastError();
	}
	else if (isControlFlagSet(ControlFlag::StopRequested))
	{
		NativeSocket::shutdown(m_watchedSocket);
	}

	return result;
}



rfbClient* VncConnection::createClient()
{
	QMutexLocker locker(&m_globalMutex);

	auto* client = rfbGetClient(8, 3, BytesPerPixel);
	client->GotFrameBufferUpdate = hookUpdateFB;
	client->canHandleNewFBSize = TRUE;
	client->GotXCutText = hookCutText;
	client->MallocFrameBuffer = hookInitFrameBuffer;
	client->FinishedFrameBufferUpdate = hookFinishFrameBufferUpdate;
	client->HandleCursorPos = hookHandleCursorPos;
	client->GotCursorShape = hookCursorShape;
	// the library's default asks for a password on the terminal
	client->GetPassword = [](rfbClient*) -> char* {
		qWarning() << "server asks for a VNC password, which this connection does not have";
		return nullptr;
	};
	client->connectTimeout = librarySeconds(m_connectTimeout);
	client->readTimeout = librarySeconds(m_readTimeout);

	if (m_securityTypes.isEmpty() == false)
	{
		SetClientAuthSchemes(client, m_securityTypes.constData(), int(m_securityTypes.size()));
	}

	m_client = client;

	return client;
}



void VncConnection::handleFailedAttempt(TcpConnector::Result connectResult)
{
	if (isControlFlagSet(ControlFlag::HostAnswered))
	{
		setState(framebufferState() != FramebufferState::Invalid ? State::ConnectionFailed : State::AuthenticationFailed);
	}
	else if (isControlFlagSet(ControlFlag::NoHostPing) || TalvoCore::instance() == nullptr)
	{
		setState(State::HostOffline);
	}
	else if (connectResult == TcpConnector::Result::NameNotResolved)
	{
		// a ping would only look the name up once more
		setState(State::HostNameResolutionFailed);
	}
	else
	{
		// the address the name led to: a ping of the name would look it up once more
		switch (TalvoCore::platform().network().pingHost(m_attemptedAddress.isEmpty() ? host() : m_attemptedAddress))
		{
		case PlatformNetworkFunctions::PingHostAnswered:
			setState(State::ServerNotRunning);
			break;
		case PlatformNetworkFunctions::PingNameResolutionFailed:
			setState(State::HostNameResolutionFailed);
			break;
		default:
			setState(State::HostOffline);
			break;
		}
	}
}



void VncConnection::handleConnection()
{
	QElapsedTimer loopTimer;

	while (state() == State::Connected &&
		   isControlFlagSet(ControlFlag::StopRequested) == false &&
		   isControlFlagSet(ControlFlag::ReconnectRequested) == false &&
		   m_sendingFinished == 0)
	{
		loopTimer.start();

		const auto interval = framebufferUpdateInterval();
		int waitTimeout = m_messageWaitTimeout;
		if (isControlFlagSet(ControlFlag::NoFramebufferUpdates))
		{
			waitTimeout = m_messageWaitTimeout / 10;
		}
		else if (interval > 0)
		{
			waitTimeout = m_messageWaitTimeout * 100;
		}

		const auto result = waitForServerMessage(unsigned(qMax(waitTimeout, 0)));
		if (isControlFlagSet(ControlFlag::StopRequested) || result < 0)
		{
			break;
		}

		// data the library buffered already does not show up in the socket's readiness
		if (result > 0 || m_client->buffered > 0)
		{
			bool handled = true;
			do
			{
				handled = HandleRFBServerMessage(m_client);
			}
			while (handled && isControlFlagSet(ControlFlag::StopRequested) == false &&
				   (m_client->buffered > 0 || WaitForMessage(m_client, 0) > 0));

			if (handled == false)
			{
				break;
			}
		}
		else
		{
			const bool valid = hasValidFramebuffer();
			const auto fullUpdateTimeout = valid ? m_framebufferUpdateTimeout :
												   qMax(interval, m_initialFramebufferUpdateTimeout);

			if (m_fullFramebufferUpdateTimer.elapsed() >= fullUpdateTimeout)
			{
				requestFramebufferUpdate(FramebufferUpdateType::Full);
				m_fullFramebufferUpdateTimer.restart();
			}
			else if (m_incrementalFramebufferUpdateTimer.elapsed() >
					 incrementalUpdateTimeout(interval, valid, m_initialFramebufferUpdateTimeout, fullUpdateTimeout,
											  m_unansweredUpdateRequests))
			{
				requestFramebufferUpdate(FramebufferUpdateType::Incremental);
				m_incrementalFramebufferUpdateTimer.restart();
				++m_unansweredUpdateRequests;
			}
		}

		const auto passTime = loopTimer.elapsed();
		if (passTime < VncConnectionConfiguration::MinimumLoopPassTime)
		{
			QMutexLocker locker(&m_sleeperMutex);
			// an event queued while the pass waited for the server must not wait out the pause: its
			// wake-up came before this wait
			if (isControlFlagSet(ControlFlag::StopRequested) == false && hasQueuedEvents() == false)
			{
				m_loopWaitCondition.wait(&m_sleeperMutex, QDeadlineTimer(VncConnectionConfiguration::MinimumLoopPassTime - passTime));
			}
		}

		if (isControlFlagSet(ControlFlag::ManualUpdatePacing) && isControlFlagSet(ControlFlag::StopRequested) == false)
		{
			const auto remaining = framebufferUpdateInterval() - loopTimer.elapsed();
			if (remaining > 0)
			{
				sleep(int(remaining));
			}
		}

		applyEncodingChanges();
		sendEvents();
		updatePresentationMode();
	}

	// the library answers some server messages itself, and a write that fails for the ended sending
	// direction ends its handling too
	if (m_sendingFinished && state() == State::Connected)
	{
		readUntilPeerCloses();
	}
}



void VncConnection::readUntilPeerCloses()
{
	// what the peer still sends is of no use any more, but a close with it unread would reset the
	// connection, and the peer's system would drop on the reset what its program has not read yet
	constexpr int PollInterval = 100;
	char buffer[4096];
	while (isControlFlagSet(ControlFlag::StopRequested) == false)
	{
		const auto ready = NativeSocket::waitForReadable(m_client->sock, PollInterval);
		if (ready < 0)
		{
			return;
		}
		if (ready == 0)
		{
			continue;
		}

		const auto received = NativeSocket::receiveWithoutWaiting(m_client->sock, buffer, sizeof(buffer));
		if (received == 0 || received == NativeSocket::ReceiveFailed)
		{
			return;
		}
	}
}



void VncConnection::closeConnection()
{
	rfbClient* client = nullptr;
	{
		QMutexLocker locker(&m_globalMutex);
		client = m_client;
		m_client = nullptr;
	}

	// our duplicate would keep the connection open after the library closed its descriptor
	closeWatchedSocket();

	if (client != nullptr)
	{
		// the framebuffer belongs to our image; the cursor buffers the library would leak
		client->frameBuffer = nullptr;
		free(client->rcSource);
		free(client->rcMask);
		client->rcSource = nullptr;
		client->rcMask = nullptr;
#ifdef LIBVNCSERVER_HAVE_LIBJPEG
		// nor the Tight decoder's JPEG handle, made at the first JPEG rectangle
		if (client->tjhnd != nullptr)
		{
			tjDestroy(client->tjhnd);
			client->tjhnd = nullptr;
		}
#endif
		rfbClientCleanup(client);
	}

	setState(State::Disconnected);
}



void VncConnection::setState(State state)
{
	if (m_state.fetchAndStoreOrdered(int(state)) != int(state))
	{
		Q_EMIT stateChanged();
	}
}



bool VncConnection::initFrameBuffer(rfbClient* client)
{
	if (client->format.bitsPerPixel != BytesPerPixel * 8)
	{
		qCritical() << "Bits per pixel does not match" << client->format.bitsPerPixel;
		return false;
	}

	const qint64 width = client->width;
	const qint64 height = client->height;
	if (width < 0 || height < 0 || width > MaximumFramebufferDimension || height > MaximumFramebufferDimension)
	{
		qCritical() << "refusing framebuffer of" << width << "x" << height << "pixels";
		return false;
	}

	const auto bytes = width * height * BytesPerPixel;
	if (bytes > 0)
	{
		auto* framebuffer = new (std::nothrow) uchar[size_t(bytes)]();
		if (framebuffer == nullptr)
		{
			qCritical() << "could not allocate framebuffer of" << bytes << "bytes";
			return false;
		}
		client->frameBuffer = framebuffer;
		m_image = QImage(framebuffer, int(width), int(height), int(width) * BytesPerPixel, QImage::Format_RGB32,
						 framebufferCleanup, framebuffer);
	}
	else
	{
		// a server that denies access sends an empty framebuffer; nothing is ever drawn into it
		client->frameBuffer = m_emptyFramebuffer;
		m_image = QImage();
	}

	m_dirtyRects.clear();
	m_framebufferPainted = false;
	m_updatedRect = {};
	{
		QMutexLocker locker(&m_scaledFramebufferMutex);
		m_rescaleAll = true;
	}
	m_presentedImageIsCopy = isControlFlagSet(ControlFlag::CopyPresentedImage);
	{
		QWriteLocker locker(&m_imgLock);
		m_presentedImage = m_presentedImageIsCopy ? m_image.copy() : m_image;
	}

	client->format.trueColour = TRUE;
	client->format.redShift = 16;
	client->format.greenShift = 8;
	client->format.blueShift = 0;
	client->format.redMax = 0xff;
	client->format.greenMax = 0xff;
	client->format.blueMax = 0xff;

	client->appData.useBGR233 = 0;

	// the library sends format and encodings after the first framebuffer only, not after a size
	// change: a change waiting then is left for the loop to send. Cleared before reading, so that a
	// change made meanwhile is applied again in the loop.
	if (state() != State::Connected)
	{
		setControlFlag(ControlFlag::EncodingsUpdated, false);
	}
	updateEncodingSettings();

	m_framebufferState = int(FramebufferState::Initialized);

	Q_EMIT framebufferSizeChanged(int(width), int(height));

	return true;
}



void VncConnection::finishFrameBufferUpdate()
{
	presentFramebufferUpdate();
	updatePresentationMode();

	m_incrementalFramebufferUpdateTimer.restart();
	m_fullFramebufferUpdateTimer.restart();
	m_unansweredUpdateRequests = 0;

	// servers answer the pseudo-encodings with an update that paints nothing; until a rectangle
	// arrived the framebuffer holds no screen yet
	if (m_framebufferPainted)
	{
		m_framebufferState = int(FramebufferState::Valid);
	}
	{
		QMutexLocker locker(&m_scaledFramebufferMutex);
		m_rescaleRect |= m_updatedRect;
		setControlFlag(ControlFlag::RescalePending, true);
	}
	m_updatedRect = {};

	Q_EMIT framebufferUpdateComplete();
}



void VncConnection::updatePresentationMode()
{
	const auto copy = isControlFlagSet(ControlFlag::CopyPresentedImage);
	if (copy == m_presentedImageIsCopy || m_image.isNull())
	{
		return;
	}

	m_presentedImageIsCopy = copy;
	m_dirtyRects.clear();

	QWriteLocker locker(&m_imgLock);
	m_presentedImage = copy ? m_image.copy() : m_image;
}



void VncConnection::applyEncodingChanges()
{
	if (m_client != nullptr && isControlFlagSet(ControlFlag::EncodingsUpdated))
	{
		setControlFlag(ControlFlag::EncodingsUpdated, false);
		updateEncodingSettings();
		SetFormatAndEncodings(m_client);
	}
}



void VncConnection::updateEncodingSettings()
{
	if (m_client == nullptr)
	{
		return;
	}

	static const char* const losslessEncodings = "zrle ultra copyrect hextile zlib corre rre raw";
	static const char* const lossyEncodings = "tight zywrle zrle ultra";

	auto& appData = m_client->appData;
	appData.useRemoteCursor = m_useRemoteCursor.loadAcquire() != 0 ? TRUE : FALSE;

	switch (quality())
	{
	case Quality::Highest:
		appData.encodingsString = losslessEncodings;
		appData.compressLevel = 1;
		appData.qualityLevel = 9;
		appData.enableJPEG = FALSE;
		return;
	case Quality::High:
		appData.qualityLevel = 7;
		break;
	case Quality::Medium:
		appData.qualityLevel = 5;
		break;
	case Quality::Low:
		appData.qualityLevel = 3;
		break;
	case Quality::Lowest:
		appData.qualityLevel = 0;
		break;
	default:
		appData.qualityLevel = 5;
		break;
	}

	appData.encodingsString = lossyEncodings;
	appData.compressLevel = 9;
	appData.enableJPEG = TRUE;
}



void VncConnection::sendEvents()
{
	m_eventQueueMutex.lock();

	while (m_eventQueue.isEmpty() == false)
	{
		// an event leaves the queue only once it is written out: whoever waits for an empty queue
		// before closing the connection must not cut it off in the middle
		auto* event = m_eventQueue.head();
		m_eventQueueMutex.unlock();

		if (isControlFlagSet(ControlFlag::StopRequested) == false && m_client != nullptr)
		{
			event->fire(m_client);
		}

		m_eventQueueMutex.lock();
		m_eventQueue.dequeue();
		delete event;
	}

	m_eventQueueMutex.unlock();
}



void VncConnection::clearEventQueue()
{
	QMutexLocker locker(&m_eventQueueMutex);
	qDeleteAll(m_eventQueue);
	m_eventQueue.clear();
}



void VncConnection::sleep(int milliseconds)
{
	QMutexLocker locker(&m_sleeperMutex);
	if (isControlFlagSet(ControlFlag::StopRequested) == false)
	{
		m_updateIntervalSleeper.wait(&m_sleeperMutex, QDeadlineTimer(milliseconds));
	}
}



void VncConnection::wakeSleeper()
{
	{
		QMutexLocker locker(&m_sleeperMutex);
		m_updateIntervalSleeper.wakeAll();
		m_loopWaitCondition.wakeAll();
	}

	if (m_wakeDescriptor >= 0)
	{
		NativeSocket::wakeUp(m_wakeDescriptor);
	}
}



int VncConnection::waitForServerMessage(unsigned int timeout)
{
	if (m_wakeDescriptor < 0 || m_client->sock == RFB_INVALID_SOCKET)
	{
		return WaitForMessage(m_client, timeout);
	}

	return NativeSocket::waitForReadableOrWakeUp(m_client->sock, m_wakeDescriptor, timeout);
}



void VncConnection::closeWatchedSocket()
{
	QMutexLocker locker(&m_globalMutex);
	if (m_watchedSocket >= 0)
	{
		NativeSocket::close(m_watchedSocket);
		m_watchedSocket = NativeSocket::Invalid;
	}
	m_sendingFinished = 0;
}



void VncConnection::rfbClientLogDebug(const char* format, ...)
{
	char message[LogBufferSize] = {};

	va_list arguments;
	va_start(arguments, format);
	vsnprintf(message, sizeof(message) - 1, format, arguments);
	va_end(arguments);

	if (TalvoCore::instance() != nullptr && TalvoCore::isDebugging())
	{
		qDebug() << QString::fromUtf8(message).trimmed();
	}
}



void VncConnection::rfbClientLogNone(const char* format, ...)
{
	Q_UNUSED(format)
}



void VncConnection::framebufferCleanup(void* framebuffer)
{
	delete[] static_cast<uchar*>(framebuffer);
}



VncConnection* VncConnection::connectionOf(rfbClient* client)
{
	auto* connection = static_cast<VncConnection*>(clientData(client, VncConnectionTag));
	if (connection == nullptr || connection->m_client != client ||
		connection->isControlFlagSet(ControlFlag::StopRequested))
	{
		return nullptr;
	}
	return connection;
}



signed char VncConnection::hookInitFrameBuffer(rfbClient* client)
{
	auto* connection = connectionOf(client);
	if (connection == nullptr || connection->isControlFlagSet(ControlFlag::StopRequested))
	{
		return FALSE;
	}

	return connection->initFrameBuffer(client) ? TRUE : FALSE;
}



void VncConnection::hookUpdateFB(rfbClient* client, int x, int y, int w, int h)
{
	auto* connection = connectionOf(client);
	// the library reports pseudo-rectangles here too, with no area: they paint nothing
	if (connection == nullptr || w <= 0 || h <= 0)
	{
		return;
	}

	connection->m_framebufferPainted = true;
	connection->m_updatedRect |= QRect(x, y, w, h);

	if (connection->m_presentedImageIsCopy)
	{
		connection->m_dirtyRects.append(QRect(x, y, w, h));
	}
	else
	{
		Q_EMIT connection->imageUpdated(x, y, w, h);
	}
}



void VncConnection::hookFinishFrameBufferUpdate(rfbClient* client)
{
	auto* connection = connectionOf(client);
	if (connection != nullptr)
	{
		connection->finishFrameBufferUpdate();
	}
}



signed char VncConnection::hookHandleCursorPos(rfbClient* client, int x, int y)
{
	auto* connection = connectionOf(client);
	if (connection != nullptr)
	{
		Q_EMIT connection->cursorPosChanged(x, y);
	}

	return TRUE;
}



void VncConnection::hookCursorShape(rfbClient* client, int xh, int yh, int w, int h, int bpp)
{
	auto* connection = connectionOf(client);
	if (connection == nullptr)
	{
		return;
	}

	if (bpp != BytesPerPixel)
	{
		qWarning() << "bytes per pixel != 4";
		return;
	}

	if (client->rcSource == nullptr || client->rcMask == nullptr || w <= 0 || h <= 0)
	{
		return;
	}

	auto cursorShape = QImage(client->rcSource, w, h, w * BytesPerPixel, QImage::Format_RGB32)
						   .convertToFormat(QImage::Format_ARGB32);

	for (int y = 0; y < h; ++y)
	{
		auto* line = reinterpret_cast<QRgb*>(cursorShape.scanLine(y));
		const auto* mask = client->rcMask + qint64(y) * w;
		for (int x = 0; x < w; ++x)
		{
			if (mask[x] == 0)
			{
				line[x] = 0;
			}
		}
	}

	Q_EMIT connection->cursorShapeUpdated(cursorShape, xh, yh);
}



void VncConnection::hookCutText(rfbClient* client, const char* text, int textlen)
{
	auto* connection = connectionOf(client);
	if (connection == nullptr || text == nullptr)
	{
		return;
	}

	const auto cutText = textlen >= 0 ? QString::fromUtf8(text, textlen) : QString::fromUtf8(text);
	if (cutText.isEmpty() == false)
	{
		Q_EMIT connection->gotCut(cutText);
	}
}
