#include <QHostAddress>
#include <QMutexLocker>

#include <cstring>

#include <rfb/rfbclient.h>

#include "HostAddress.h"
#include "NativeSocket.h"
#include "PlatformNetworkFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncClientHooks.h"
#include "VncConnection.h"
#include "VncConnectionTeardown.h"
#include "VncEvent.h"
#include "VncLibraryClient.h"


namespace {

// What a host ping may take.
constexpr int PingTimeBound = 5000;

constexpr int BytesPerPixel = VncFramebuffer::BytesPerPixel;
static_assert(BytesPerPixel == VncLibraryClient::BytesPerPixel, "the library paints the framebuffer's pixels");

}


VncConnection::VncConnection(QObject* parent) :
	QThread(parent),
	m_timing(VncConnectionConfiguration::timing()),
	m_defaultPort(TalvoCore::instance() ? TalvoCore::config().talvoServerPort() : DefaultPortWithoutCore),
	m_eventQueue([this]() { return isControlFlagSet(ControlFlag::StopRequested); })
{
	VncLibraryClient::initLogging();

	m_updatePacer.setTimeouts(m_timing.initialFramebufferUpdateTimeout, m_timing.framebufferUpdateTimeout);
}



VncConnection::~VncConnection()
{
	// a run that ends now has nobody to tell
	detachFromTeardown();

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

	m_eventQueue.clear();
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
	// the hooks see the flag; the client itself belongs to the connection thread. A socket watched only after
	// this sees the flag in turn.
	setControlFlag(ControlFlag::StopRequested, true);
	m_watchedSocket.shutdown();

	m_framebuffer.clearThumbnail();
	m_eventQueue.wakeUp();
}



void VncConnection::finishSending()
{
	m_watchedSocket.shutdownSending();
}



void VncConnection::stopAndDeleteLater()
{
	if (auto* teardown = VncConnectionTeardown::forCore())
	{
		teardown->adopt(this);
	}
	else
	{
		delete this;
	}
}



bool VncConnection::attachToTeardown(VncConnectionTeardown* teardown)
{
	QMutexLocker locker(&m_mutex);
	if (m_runEnded || isRunning() == false)
	{
		return false;
	}
	m_teardown = teardown;
	return true;
}



void VncConnection::detachFromTeardown()
{
	QMutexLocker locker(&m_mutex);
	m_teardown = nullptr;
}



void VncConnection::endRun()
{
	QMutexLocker locker(&m_mutex);
	m_runEnded = true;
	if (m_teardown != nullptr)
	{
		m_teardown->runEnded(this);
	}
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

	QMutexLocker locker(&m_mutex);
	m_host = parsedHost;
	if (parsedPort > 0)
	{
		m_port = parsedPort;
	}

	return valid;
}



QString VncConnection::host() const
{
	QMutexLocker locker(&m_mutex);
	return m_host;
}



void VncConnection::setPort(int port)
{
	if (port >= 0)
	{
		QMutexLocker locker(&m_mutex);
		m_port = port;
	}
}



int VncConnection::port() const
{
	QMutexLocker locker(&m_mutex);
	return m_port;
}



int VncConnection::effectivePort() const
{
	QMutexLocker locker(&m_mutex);
	return m_port >= 0 ? m_port : m_defaultPort;
}



void VncConnection::setFramebufferUpdateInterval(int interval)
{
	m_framebufferUpdateInterval = interval;

	if (state() == State::Connected)
	{
		m_eventQueue.wakeUp();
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
	m_eventQueue.wakeUp();
}



void VncConnection::setSecurityTypes(const QList<uint32_t>& securityTypes)
{
	QMutexLocker locker(&m_mutex);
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



void VncConnection::enqueueEvent(VncEvent* event)
{
	if (state() != State::Connected)
	{
		delete event;
		return;
	}

	m_eventQueue.enqueue(event);
}



bool VncConnection::isEventQueueEmpty()
{
	if (m_eventQueue.isEmpty() == false)
	{
		return false;
	}

	// closing a socket with unread input resets the connection, and the reset discards whatever the
	// peer has not acknowledged yet
	return m_watchedSocket.hasUnacknowledgedData() == false;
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
		VncLibraryClient::requestFullUpdate(m_client);
		break;
	case FramebufferUpdateType::Incremental:
		VncLibraryClient::requestIncrementalUpdate(m_client);
		break;
	}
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
		VncLibraryClient::setClientData(m_client, tag, data);
	}
}



int VncConnection::threadWaitBound() const
{
	if (m_timing.threadTerminationTimeout < 0)
	{
		return -1;
	}

	// a host ping in progress is not cut short
	return qMax(m_timing.threadTerminationTimeout, PingTimeBound);
}



void VncConnection::run()
{
	// the library writes without MSG_NOSIGNAL: a server that went away must not end the whole program
	NativeSocket::ignoreBrokenPipeInThisThread();

	{
		QMutexLocker locker(&m_mutex);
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
		const auto pause = interval > 0 ? interval : m_timing.connectionRetryInterval;
		const auto remaining = pause - connectionTimer.elapsed();
		if (remaining > 0)
		{
			m_eventQueue.sleep(int(remaining));
		}
	}

	m_eventQueue.clear();

	endRun();
}



void VncConnection::establishConnection()
{
	setState(State::Connecting);
	setControlFlag(ControlFlag::ReconnectRequested, false);
	m_framebuffer.invalidate();

	while (isControlFlagSet(ControlFlag::StopRequested) == false && state() != State::Connected)
	{
		auto* client = createClient();

		setClientData(VncConnectionTag, this);
		Q_EMIT connectionPrepared();

		{
			QMutexLocker locker(&m_mutex);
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

			m_updatePacer.restart();

			if (TalvoCore::instance() != nullptr)
			{
				TalvoCore::platform().network().configureSocketKeepalive(client->sock, true,
																		   m_timing.socketKeepaliveIdleTime,
																		   m_timing.socketKeepaliveInterval,
																		   m_timing.socketKeepaliveCount);
			}

			setState(State::Connected);
		}
		else
		{
			{
				QMutexLocker locker(&m_mutex);
				m_client = nullptr;
			}
			m_watchedSocket.close();

			// a client that got as far as the library has been freed by it already
			if (connected != TcpConnector::Result::Connected)
			{
				VncLibraryClient::destroy(client);
			}

			if (isControlFlagSet(ControlFlag::StopRequested))
			{
				return;
			}

			handleFailedAttempt(connected);

			const auto interval = framebufferUpdateInterval();
			m_eventQueue.sleep(interval > 0 ? interval : m_timing.connectionRetryInterval);
		}
	}
}



TcpConnector::Result VncConnection::connectClient(rfbClient* client)
{
	// the library's own connect and name look-up would hold the thread until their time-outs, whatever
	// stop() does: the connection is made here, where a stop ends the waits, and handed to the library
	TcpConnector connector(m_eventQueue.wakeUpDescriptor(), [this]() { return isControlFlagSet(ControlFlag::StopRequested); });
	// the same shortest time-out as the library's, which a setting of 0 gave
	const auto result = connector.connect(host(), effectivePort(),
										  qMax(m_timing.connectTimeout, VncConnectionConfiguration::MinimumLibraryTimeout));
	m_attemptedAddress = connector.address();
	if (result != TcpConnector::Result::Connected)
	{
		return result;
	}

	client->sock = connector.takeSocket();
	client->listenSpecified = TRUE;

	// from here on a stop ends the handshake's blocking reads and writes too; one that came before the
	// socket was watched did not see it
	m_watchedSocket.watch(client->sock);
	if (isControlFlagSet(ControlFlag::StopRequested))
	{
		m_watchedSocket.shutdown();
	}

	return result;
}



rfbClient* VncConnection::createClient()
{
	QMutexLocker locker(&m_mutex);

	auto* client = VncLibraryClient::create(m_timing.connectTimeout, m_timing.readTimeout, m_securityTypes);
	VncClientHooks::install(client);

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
		   m_watchedSocket.isSendingFinished() == false)
	{
		loopTimer.start();

		if (handleServerMessages(framebufferUpdateInterval()) == false)
		{
			break;
		}

		const auto passTime = loopTimer.elapsed();
		if (passTime < VncConnectionConfiguration::MinimumLoopPassTime)
		{
			m_eventQueue.pause(int(VncConnectionConfiguration::MinimumLoopPassTime - passTime));
		}

		if (isControlFlagSet(ControlFlag::ManualUpdatePacing) && isControlFlagSet(ControlFlag::StopRequested) == false)
		{
			const auto remaining = framebufferUpdateInterval() - loopTimer.elapsed();
			if (remaining > 0)
			{
				m_eventQueue.sleep(int(remaining));
			}
		}

		applyEncodingChanges();
		m_eventQueue.send(m_client);
		m_framebuffer.setPresentCopy(isControlFlagSet(ControlFlag::CopyPresentedImage));
	}

	// the library answers some server messages itself, and a write that fails for the ended sending
	// direction ends its handling too
	if (m_watchedSocket.isSendingFinished() && state() == State::Connected)
	{
		readUntilPeerCloses();
	}
}



bool VncConnection::handleServerMessages(int interval)
{
	int waitTimeout = m_timing.messageWaitTimeout;
	if (isControlFlagSet(ControlFlag::NoFramebufferUpdates))
	{
		waitTimeout = m_timing.messageWaitTimeout / 10;
	}
	else if (interval > 0)
	{
		waitTimeout = m_timing.messageWaitTimeout * 100;
	}

	const auto result = waitForServerMessage(unsigned(qMax(waitTimeout, 0)));
	if (isControlFlagSet(ControlFlag::StopRequested) || result < 0)
	{
		return false;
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

		return handled;
	}

	switch (m_updatePacer.dueRequest(interval, hasValidFramebuffer()))
	{
	case VncUpdatePacer::Request::Full:
		requestFramebufferUpdate(FramebufferUpdateType::Full);
		break;
	case VncUpdatePacer::Request::Incremental:
		requestFramebufferUpdate(FramebufferUpdateType::Incremental);
		break;
	case VncUpdatePacer::Request::None:
		break;
	}
	return true;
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
		QMutexLocker locker(&m_mutex);
		client = m_client;
		m_client = nullptr;
	}

	// our duplicate would keep the connection open after the library closed its descriptor
	m_watchedSocket.close();

	if (client != nullptr)
	{
		VncLibraryClient::destroy(client);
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

	auto* buffer = m_framebuffer.initialize(client->width, client->height, isControlFlagSet(ControlFlag::CopyPresentedImage));
	if (buffer == nullptr)
	{
		return false;
	}
	client->frameBuffer = buffer;

	VncLibraryClient::setPixelFormat(client);

	// the library sends format and encodings after the first framebuffer only, not after a size
	// change: a change waiting then is left for the loop to send. Cleared before reading, so that a
	// change made meanwhile is applied again in the loop.
	if (state() != State::Connected)
	{
		setControlFlag(ControlFlag::EncodingsUpdated, false);
	}
	updateEncodingSettings();

	Q_EMIT framebufferSizeChanged(client->width, client->height);

	return true;
}



void VncConnection::finishFrameBufferUpdate()
{
	reportPresentedRects();
	m_framebuffer.setPresentCopy(isControlFlagSet(ControlFlag::CopyPresentedImage));

	m_updatePacer.restart();

	m_framebuffer.finishUpdate();

	Q_EMIT framebufferUpdateComplete();
}



void VncConnection::reportPresentedRects()
{
	const auto rects = m_framebuffer.present();
	for (const auto& rect : rects)
	{
		Q_EMIT imageUpdated(rect.x(), rect.y(), rect.width(), rect.height());
	}
}



void VncConnection::applyEncodingChanges()
{
	if (m_client != nullptr && isControlFlagSet(ControlFlag::EncodingsUpdated))
	{
		setControlFlag(ControlFlag::EncodingsUpdated, false);
		updateEncodingSettings();
		VncLibraryClient::sendEncodings(m_client);
	}
}



void VncConnection::updateEncodingSettings()
{
	if (m_client != nullptr)
	{
		VncLibraryClient::setEncodings(m_client, quality(), m_useRemoteCursor.loadAcquire() != 0);
	}
}



int VncConnection::waitForServerMessage(unsigned int timeout)
{
	const auto wakeUpDescriptor = m_eventQueue.wakeUpDescriptor();
	if (wakeUpDescriptor < 0 || m_client->sock == RFB_INVALID_SOCKET)
	{
		return WaitForMessage(m_client, timeout);
	}

	return NativeSocket::waitForReadableOrWakeUp(m_client->sock, wakeUpDescriptor, timeout);
}
