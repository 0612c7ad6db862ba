#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <fcntl.h>

#include <cstdlib>

#include "PipeWireFramebuffer.h"
#include "PipeWireVncConfigurationWidget.h"
#include "PipeWireVncServer.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "PortalSession.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"


namespace {

constexpr int DeferUpdateTime = 5;
constexpr int EventProcessingTime = 25;
constexpr int LoopSleepTime = 10;

PipeWireVncServer* serverOf(rfbClientPtr client)
{
	return static_cast<PipeWireVncServer*>(client->screen->screenData);
}

// the library's sockets must not stay open in the programs the server starts
void closeOnExec(rfbSocket socket)
{
	if (socket != RFB_INVALID_SOCKET)
	{
		::fcntl(socket, F_SETFD, ::fcntl(socket, F_GETFD) | FD_CLOEXEC);
	}
}

}


PipeWireVncServer::PipeWireVncServer(QObject* parent) :
	QObject(parent),
	m_configuration(TalvoCore::instance() ? &TalvoCore::config() : nullptr)
{
}



PipeWireVncServer::~PipeWireVncServer()
{
	// the serving thread owns what it built: it is only told to end, and waited for
	m_running = false;

	QMutexLocker locker(&m_servingMutex);
	if (m_serving && m_servingEnded.wait(&m_servingMutex, StopTimeout) == false)
	{
		qCritical() << "the Wayland VNC server did not stop within" << StopTimeout << "ms";
	}
}



QWidget* PipeWireVncServer::newConfigurationWidget()
{
	return new PipeWireVncConfigurationWidget(&m_configuration);
}



void PipeWireVncServer::prepare()
{
	if (TalvoCore::instance())
	{
		TalvoCore::platform().core().prepareScreenCapture();
	}
}



bool PipeWireVncServer::runServer(int serverPort, const Password& password)
{
	LibVncServerGlue::installLogHooks();

	{
		QMutexLocker locker(&m_servingMutex);
		if (m_serving)
		{
			qCritical() << "the Wayland VNC server is serving already, not serving port" << serverPort;
			return false;
		}
		m_serving = true;
	}
	const auto servingEnded = qScopeGuard([this]() {
		QMutexLocker locker(&m_servingMutex);
		m_serving = false;
		m_servingEnded.wakeAll();
	});

	if (LibVncServerGlue::canServe(serverPort, password) == false)
	{
		return false;
	}

	if (initVncServer(serverPort, password) == false)
	{
		return false;
	}

	m_running = true;
	m_failureRetryDelay = FailureRetryDelay;

	const auto persistRestoreToken = m_configuration.persistRestoreTokenProperty().variantValue().toBool();
	const auto preauthorize = m_configuration.preauthorizeScreenSharingProperty().variantValue().toBool();
	m_portalSession = std::make_unique<PortalSession>(persistRestoreToken, preauthorize);
	m_framebuffer = std::make_unique<PipeWireFramebuffer>(&m_framebufferMutex);
	m_restartTimer = std::make_unique<QTimer>();
	m_restartTimer->setSingleShot(true);

	// every reaction runs in this thread, which owns the session and the capture; the capture's
	// end of stream comes from its PipeWire thread
	auto* context = m_portalSession.get();
	connect(m_portalSession.get(), &PortalSession::started, context, [this]() { onPortalStarted(); }, Qt::QueuedConnection);
	connect(m_portalSession.get(), &PortalSession::failed, context, [this]() { onPortalFailed(); }, Qt::QueuedConnection);
	connect(m_framebuffer.get(), &PipeWireFramebuffer::streamEnded, context, [this]() { onStreamEnded(); },
			Qt::QueuedConnection);
	connect(m_restartTimer.get(), &QTimer::timeout, context, [this]() {
		qInfo() << "Restarting XDG Portal session";
		m_portalSession->start();
	});

	m_portalSession->start();

	auto* thread = QThread::currentThread();
	while (m_running && thread->isInterruptionRequested() == false)
	{
		QCoreApplication::processEvents(QEventLoop::AllEvents, EventProcessingTime);

		m_framebufferMutex.lock();
		rfbProcessEvents(m_screen, 0);
		m_framebufferMutex.unlock();

		QThread::msleep(LoopSleepTime);
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "stopping the VNC server on port" << serverPort;
	}

	stopServer();
	return true;
}



const VncServerPluginInterface::Password& PipeWireVncServer::requiredPassword() const
{
	static const Password none;
	return none;
}



bool PipeWireVncServer::initVncServer(int serverPort, const Password& password)
{
	auto* memory = static_cast<char*>(calloc(size_t(ScreenWidth) * ScreenHeight, PipeWireFramebuffer::BytesPerPixel));
	if (memory == nullptr)
	{
		qCritical() << "could not allocate the framebuffer";
		return false;
	}

	m_screen = rfbGetScreen(nullptr, nullptr, ScreenWidth, ScreenHeight, PipeWireFramebuffer::BitsPerSample,
		PipeWireFramebuffer::SamplesPerPixel, PipeWireFramebuffer::BytesPerPixel);
	if (m_screen == nullptr)
	{
		qCritical() << "rfbGetScreen failed";
		free(memory);
		return false;
	}

	const auto useIPv6 = LibVncServerGlue::isIPv6LoopbackAvailable();

	m_glue.setUpScreen(m_screen, serverPort, useIPv6, password);
	m_screen->frameBuffer = memory;
	m_screen->serverFormat.redShift = 0;
	m_screen->serverFormat.greenShift = 8;
	m_screen->serverFormat.blueShift = 16;
	m_screen->passwordCheck = checkPassword;
	m_screen->newClientHook = admitClient;
	m_screen->deferUpdateTime = DeferUpdateTime;
	// every pointer event goes to the portal at once: a quick click must not lose its press
	m_screen->deferPtrUpdateTime = 0;
	m_screen->screenData = this;

	rfbInitServer(m_screen);

	if (LibVncServerGlue::isListening(m_screen, serverPort, useIPv6) == false)
	{
		stopServer();
		return false;
	}

	closeOnExec(m_screen->listenSock);
	closeOnExec(m_screen->listen6Sock);

	m_screen->kbdAddEvent = handleKeyEvent;
	m_screen->ptrAddEvent = handlePointerEvent;

	rfbMarkRectAsModified(m_screen, 0, 0, ScreenWidth, ScreenHeight);
	return true;
}



void PipeWireVncServer::stopServer()
{
	m_running = false;

	if (m_restartTimer)
	{
		m_restartTimer->stop();
	}

	if (m_framebuffer)
	{
		m_framebuffer->close();
	}

	if (m_portalSession)
	{
		m_portalSession->closeSession();
	}

	// the queued reactions die with their context
	m_framebuffer.reset();
	m_portalSession.reset();
	m_restartTimer.reset();

	if (m_screen)
	{
		rfbShutdownServer(m_screen, TRUE);
		free(m_screen->frameBuffer);
		m_screen->frameBuffer = nullptr;
		rfbScreenCleanup(m_screen);
		m_screen = nullptr;
	}

	m_glue.clearPassword();
}



void PipeWireVncServer::onPortalStarted()
{
	qInfo() << "XDG Portal RemoteDesktop session started; opening PipeWire stream";

	if (m_framebuffer->open(m_portalSession->pipeWireFd(), m_portalSession->nodeId(), m_screen))
	{
		m_failureRetryDelay = FailureRetryDelay;
		return;
	}

	qCritical() << "Failed to open PipeWire framebuffer – will retry";
	m_framebuffer->close();
	m_portalSession->closeSession();
	scheduleRestart(m_failureRetryDelay);
	m_failureRetryDelay = qMin(2 * m_failureRetryDelay, MaximumFailureRetryDelay);
}



void PipeWireVncServer::onPortalFailed()
{
	qWarning() << "XDG Portal session failed – will retry in" << m_failureRetryDelay / 1000 << "s";

	// the failed attempt's session is ended before the next one asks the desktop again
	m_portalSession->closeSession();
	scheduleRestart(m_failureRetryDelay);
	m_failureRetryDelay = qMin(2 * m_failureRetryDelay, MaximumFailureRetryDelay);
}



void PipeWireVncServer::onStreamEnded()
{
	// a stream may report its end more than once; the first report closed it
	if (m_framebuffer->isOpen() == false)
	{
		return;
	}

	qInfo() << "PipeWire stream ended – closing session and reconnecting in 2 s";
	m_framebuffer->close();
	m_portalSession->closeSession();
	scheduleRestart(StreamEndedRetryDelay);
}



void PipeWireVncServer::scheduleRestart(int delay)
{
	// one pending restart at most, however many reasons arrived
	m_restartTimer->start(delay);
}



void PipeWireVncServer::handleKeyEvent(rfbBool down, rfbKeySym keySym, rfbClientPtr client)
{
	auto* server = serverOf(client);
	if (server->m_portalSession)
	{
		server->m_portalSession->notifyKeyboard(int(keySym), down != 0);
	}
}



void PipeWireVncServer::handlePointerEvent(int buttonMask, int x, int y, rfbClientPtr client)
{
	auto* server = serverOf(client);
	if (server->m_portalSession)
	{
		server->m_portalSession->notifyPointer(buttonMask, x, y);
	}
}



rfbNewClientAction PipeWireVncServer::admitClient(rfbClientPtr client)
{
	closeOnExec(client->sock);

	// nobody is refused for the failures of others: every loopback client counts as one
	return RFB_CLIENT_ACCEPT;
}



rfbBool PipeWireVncServer::checkPassword(rfbClientPtr client, const char* response, int length)
{
	auto* server = serverOf(client);
	if (server->m_glue.checkPassword(client, response, length).accepted)
	{
		return TRUE;
	}

	// the failure is answered at once here; its delay is the offscreen server's only so far
	server->m_glue.throttle().releaseDelayedAnswer();
	qWarning() << "wrong VNC password from" << client->host;

	return FALSE;
}
