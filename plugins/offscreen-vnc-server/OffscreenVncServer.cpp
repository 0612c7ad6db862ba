#include <rfb/rfb.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "OffscreenVncServer.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncAuthenticationThrottle.h"


namespace {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int BitsPerSample = 8;
constexpr int SamplesPerPixel = 3;
constexpr int BytesPerPixel = 4;
constexpr int DeferUpdateTime = 5;
constexpr int ProcessEventsInterval = 25;
constexpr int MaximumPort = 65535;

char DesktopName[] = "TalvoVNC";
char IPv6LoopbackAddress[] = "::1";

// Everything one runServer call serves; the library reaches it through the screen's screenData.
struct ServerRecord
{
	rfbScreenInfoPtr screen{nullptr};
	char* passwords[2]{nullptr, nullptr};
	QImage framebuffer;
	VncAuthenticationThrottle throttle;
	QElapsedTimer clock;
};


ServerRecord* serverRecord(rfbClientPtr client)
{
	return static_cast<ServerRecord*>(client->screen->screenData);
}



QString clientKey(rfbClientPtr client)
{
	return VncAuthenticationThrottle::clientKey(QString::fromUtf8(client->host));
}



rfbNewClientAction admitClient(rfbClientPtr client)
{
	auto* record = serverRecord(client);
	if (record->throttle.isLockedOut(clientKey(client), record->clock.elapsed()))
	{
		qWarning() << "refusing the connection from" << client->host << "after repeated authentication failures";
		return RFB_CLIENT_REFUSE;
	}

	return RFB_CLIENT_ACCEPT;
}



rfbBool checkPassword(rfbClientPtr client, const char* response, int length)
{
	auto* record = serverRecord(client);
	const auto key = clientKey(client);

	// a client locked out learns nothing, not even whether it guessed right
	if (record->throttle.isLockedOut(key, record->clock.elapsed()))
	{
		qWarning() << "refusing the authentication of" << client->host << "after repeated authentication failures";
		return FALSE;
	}

	if (rfbCheckPasswordByList(client, response, length))
	{
		return TRUE;
	}

	qWarning() << "wrong VNC password from" << client->host;
	if (record->throttle.registerFailure(key, record->clock.elapsed()))
	{
		qWarning() << "refusing clients from" << key << "for" << VncAuthenticationThrottle::LockoutTime << "ms after"
				   << VncAuthenticationThrottle::MaximumFailures << "failed authentications";
	}

	return FALSE;
}



bool isIPv6LoopbackAvailable()
{
	QTcpServer probe;
	return probe.listen(QHostAddress::LocalHostIPv6, 0);
}



void releaseServer(ServerRecord& record)
{
	if (record.screen)
	{
		rfbShutdownServer(record.screen, TRUE);
		rfbScreenCleanup(record.screen);
		record.screen = nullptr;
	}

	if (record.passwords[0])
	{
		explicit_bzero(record.passwords[0], strlen(record.passwords[0]));
		free(record.passwords[0]);
		record.passwords[0] = nullptr;
	}
}



QString formatLogMessage(const char* format, va_list args)
{
	char message[OffscreenVncServer::LogMessageLength + 1];
	vsnprintf(message, sizeof(message), format, args);
	return QString::fromLocal8Bit(message).trimmed();
}

}


OffscreenVncServer::OffscreenVncServer(QObject* parent) :
	QObject(parent),
	m_configuration(TalvoCore::instance() ? &TalvoCore::config() : nullptr)
{
}



bool OffscreenVncServer::runServer(int serverPort, const Password& password)
{
	// process-wide hooks of the library: set once, whichever thread serves first
	static std::once_flag logHooks;
	std::call_once(logHooks, []() {
		rfbLog = rfbLogDebug;
		rfbErr = rfbLogError;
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

	ServerRecord record;

	auto color = m_configuration.backgroundColorProperty().variantValue().value<QColor>();
	if (color.isValid() == false)
	{
		qWarning() << "invalid background colour" << m_configuration.backgroundColorProperty().variantValue()
				   << "- using black";
		color = Qt::black;
	}
	record.framebuffer = QImage(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
	record.framebuffer.fill(color);

	record.screen = rfbGetScreen(nullptr, nullptr, record.framebuffer.width(), record.framebuffer.height(),
								 BitsPerSample, SamplesPerPixel, BytesPerPixel);
	if (record.screen == nullptr)
	{
		qCritical() << "the VNC server library could not create a screen";
		return false;
	}

	record.passwords[0] = strndup(password.data(), size_t(password.size()));

	const auto useIPv6 = isIPv6LoopbackAvailable();
	if (useIPv6 == false)
	{
		qWarning() << "no IPv6 loopback address: serving on 127.0.0.1 only";
	}

	auto* screen = record.screen;
	screen->desktopName = DesktopName;
	screen->frameBuffer = reinterpret_cast<char*>(record.framebuffer.bits());
	screen->port = serverPort;
	screen->ipv6port = useIPv6 ? serverPort : 0;
	screen->listenInterface = htonl(INADDR_LOOPBACK);
	screen->listen6Interface = useIPv6 ? IPv6LoopbackAddress : nullptr;
	screen->serverFormat.bitsPerPixel = BytesPerPixel * 8;
	screen->serverFormat.trueColour = TRUE;
	screen->serverFormat.redMax = 255;
	screen->serverFormat.greenMax = 255;
	screen->serverFormat.blueMax = 255;
	screen->serverFormat.redShift = 16;
	screen->serverFormat.greenShift = 8;
	screen->serverFormat.blueShift = 0;
	screen->passwordCheck = checkPassword;
	screen->authPasswdData = record.passwords;
	screen->newClientHook = admitClient;
	screen->alwaysShared = TRUE;
	screen->handleEventsEagerly = TRUE;
	screen->deferUpdateTime = DeferUpdateTime;
	screen->cursor = nullptr;
	screen->screenData = &record;

	rfbInitServer(screen);

	// the library leaves a busy port without a listening socket and without an error
	if (screen->listenSock == RFB_INVALID_SOCKET)
	{
		qCritical() << "could not listen on 127.0.0.1 port" << serverPort;
		releaseServer(record);
		return false;
	}

	if (useIPv6 && screen->listen6Sock == RFB_INVALID_SOCKET)
	{
		qCritical() << "could not listen on ::1 port" << serverPort;
		releaseServer(record);
		return false;
	}

	record.clock.start();
	rfbMarkRectAsModified(screen, 0, 0, screen->width, screen->height);

	auto* thread = QThread::currentThread();
	QEventLoop loop;
	QTimer timer;
	connect(&timer, &QTimer::timeout, &loop, [&]() {
		if (thread->isInterruptionRequested())
		{
			loop.quit();
			return;
		}
		rfbProcessEvents(screen, 0);
	});
	timer.start(ProcessEventsInterval);

	if (thread->isInterruptionRequested() == false)
	{
		loop.exec();
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "stopping the VNC server on port" << serverPort;
	}

	releaseServer(record);
	return true;
}



const VncServerPluginInterface::Password& OffscreenVncServer::requiredPassword() const
{
	static const Password none;
	return none;
}



void OffscreenVncServer::rfbLogDebug(const char* format, ...)
{
	if (TalvoCore::isDebugging() == false)
	{
		return;
	}

	va_list args;
	va_start(args, format);
	const auto message = formatLogMessage(format, args);
	va_end(args);

	qDebug().noquote() << message;
}



void OffscreenVncServer::rfbLogError(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const auto message = formatLogMessage(format, args);
	va_end(args);

	qWarning().noquote() << message;
}
