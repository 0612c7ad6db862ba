#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "PipeWireFramebuffer.h"
#include "PipeWireVncConfigurationWidget.h"
#include "PipeWireVncServer.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "PortalSession.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"


namespace {

constexpr int BitsPerSample = 8;
constexpr int SamplesPerPixel = 3;
constexpr int BytesPerPixel = 4;
constexpr int DeferUpdateTime = 5;
constexpr int EventProcessingTime = 25;
constexpr int LoopSleepTime = 10;
constexpr int MaximumPort = 65535;

char DesktopName[] = "TalvoVNC";
char IPv6LoopbackAddress[] = "::1";

PipeWireVncServer* serverOf(rfbClientPtr client)
{
	return static_cast<PipeWireVncServer*>(client->screen->screenData);
}

QString clientKey(rfbClientPtr client)
{
	return VncAuthenticationThrottle::clientKey(QString::fromUtf8(client->host));
}

// the library's sockets must not stay open in the programs the server starts
void closeOnExec(rfbSocket socket)
{
	if (socket != RFB_INVALID_SOCKET)
	{
		::fcntl(socket, F_SETFD, ::fcntl(socket, F_GETFD) | FD_CLOEXEC);
	}
}

bool isIPv6LoopbackAvailable()
{
	QTcpServer probe;
	return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

QString formatLogMessage(const char* format, va_list args)
{
	char message[PipeWireVncServer::LogMessageLength + 1];
	vsnprintf(message, sizeof(message), format, args);
	return QString::fromLocal8Bit(message).trimmed();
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
	// process-wide hooks of the library: set once, whichever thread serves first
	static std::once_flag logHooks;
	std::call_once(logHooks, []() {
		rfbLog = rfbLogDebug;
		rfbErr = rfbLogError;
	});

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

	if (serverPort <= 0 || serverPort > MaximumPort)
	{
		qCritical() << "invalid VNC server port" << serverPort;
		return false;
	}

	// the password is all that keeps other local processes out; without one the library would
	// offer the security type None
	if (password.isEmpty() || password.data()[0] == 0)
	{
		qCritical() << "refusing to serve without a VNC password";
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
	auto* memory = static_cast<char*>(calloc(size_t(ScreenWidth) * ScreenHeight, BytesPerPixel));
	if (memory == nullptr)
	{
		qCritical() << "could not allocate the framebuffer";
		return false;
	}

	m_screen = rfbGetScreen(nullptr, nullptr, ScreenWidth, ScreenHeight, BitsPerSample, SamplesPerPixel, BytesPerPixel);
	if (m_screen == nullptr)
	{
		qCritical() << "rfbGetScreen failed";
		free(memory);
		return false;
	}

	m_passwords[0] = strndup(password.data(), size_t(password.size()));

	const auto useIPv6 = isIPv6LoopbackAvailable();
	if (useIPv6 == false)
	{
		qWarning() << "no IPv6 loopback address: serving on 127.0.0.1 only";
	}

	m_screen->desktopName = DesktopName;
	m_screen->frameBuffer = memory;
	m_screen->port = serverPort;
	m_screen->ipv6port = useIPv6 ? serverPort : 0;
	m_screen->listenInterface = htonl(INADDR_LOOPBACK);
	m_screen->listen6Interface = useIPv6 ? IPv6LoopbackAddress : nullptr;
	m_screen->serverFormat.bitsPerPixel = BytesPerPixel * 8;
	m_screen->serverFormat.trueColour = TRUE;
	m_screen->serverFormat.redMax = 255;
	m_screen->serverFormat.greenMax = 255;
	m_screen->serverFormat.blueMax = 255;
	m_screen->serverFormat.redShift = 0;
	m_screen->serverFormat.greenShift = 8;
	m_screen->serverFormat.blueShift = 16;
	m_screen->passwordCheck = checkPassword;
	m_screen->authPasswdData = m_passwords;
	m_screen->newClientHook = admitClient;
	m_screen->alwaysShared = TRUE;
	m_screen->handleEventsEagerly = TRUE;
	m_screen->deferUpdateTime = DeferUpdateTime;
	// every pointer event goes to the portal at once: a quick click must not lose its press
	m_screen->deferPtrUpdateTime = 0;
	m_screen->cursor = nullptr;
	m_screen->screenData = this;

	rfbInitServer(m_screen);

	// the library leaves a busy port without a listening socket and without an error
	if (m_screen->listenSock == RFB_INVALID_SOCKET || (useIPv6 && m_screen->listen6Sock == RFB_INVALID_SOCKET))
	{
		qCritical() << "could not listen on" << (m_screen->listenSock == RFB_INVALID_SOCKET ? "127.0.0.1" : "::1")
					<< "port" << serverPort;
		stopServer();
		return false;
	}

	closeOnExec(m_screen->listenSock);
	closeOnExec(m_screen->listen6Sock);

	m_screen->kbdAddEvent = handleKeyEvent;
	m_screen->ptrAddEvent = handlePointerEvent;

	m_clock.start();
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

	if (m_passwords[0])
	{
		explicit_bzero(m_passwords[0], strlen(m_passwords[0]));
		free(m_passwords[0]);
		m_passwords[0] = nullptr;
	}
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
	// the right password is never refused, whatever others have tried
	if (rfbCheckPasswordByList(client, response, length))
	{
		return TRUE;
	}

	// the failure is answered at once here; its delay is the offscreen server's only so far
	auto* server = serverOf(client);
	server->m_throttle.registerFailure(clientKey(client), server->m_clock.elapsed());
	server->m_throttle.releaseDelayedAnswer();
	qWarning() << "wrong VNC password from" << client->host;

	return FALSE;
}



void PipeWireVncServer::rfbLogDebug(const char* format, ...)
{
	if (TalvoCore::isDebugging() == false)
	{
		return;
	}

	va_list args;
	va_start(args, format);
	const auto message = formatLogMessage(format, args);
	va_end(args);

	qDebug().noquote() << TalvoCore::shortenFuncinfo(Q_FUNC_INFO) << message;
}



void PipeWireVncServer::rfbLogError(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const auto message = formatLogMessage(format, args);
	va_end(args);

	qWarning().noquote() << message;
}
