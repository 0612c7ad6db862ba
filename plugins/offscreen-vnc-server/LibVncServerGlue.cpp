#include <QHostAddress>
#include <QTcpServer>

#include <cstdio>
#include <mutex>

#include "LibVncServerGlue.h"
#include "TalvoCore.h"


namespace {

constexpr int BytesPerPixel = 4;
constexpr int ColourMaximum = 255;

char DesktopName[] = "TalvoVNC";
char IPv6LoopbackAddress[] = "::1";

}


LibVncServerGlue::~LibVncServerGlue()
{
	clearPassword();
}



void LibVncServerGlue::installLogHooks()
{
	static std::once_flag logHooks;
	std::call_once(logHooks, []() {
		rfbLog = logDebug;
		rfbErr = logError;
	});
}



QString LibVncServerGlue::formatLogMessage(const char* format, va_list args)
{
	char message[LogMessageLength + 1];
	vsnprintf(message, sizeof(message), format, args);
	return QString::fromLocal8Bit(message).trimmed();
}



bool LibVncServerGlue::canServe(int serverPort, const Password& password)
{
	if (serverPort <= 0 || serverPort > MaximumPort)
	{
		qCritical() << "invalid VNC server port" << serverPort;
		return false;
	}

	if (password.isEmpty() || password.data()[0] == 0)
	{
		qCritical() << "refusing to serve without a VNC password";
		return false;
	}

	return true;
}



bool LibVncServerGlue::isIPv6LoopbackAvailable()
{
	QTcpServer probe;
	if (probe.listen(QHostAddress::LocalHostIPv6, 0))
	{
		return true;
	}

	qWarning() << "no IPv6 loopback address: serving on 127.0.0.1 only";
	return false;
}



void LibVncServerGlue::setUpScreen(rfbScreenInfoPtr screen, int serverPort, bool useIPv6, const Password& password)
{
	clearPassword();
	m_password = password;
	m_password.resize(password.size() + 1);
	m_passwords[0] = m_password.data();

	screen->desktopName = DesktopName;
	screen->port = serverPort;
	screen->ipv6port = useIPv6 ? serverPort : 0;
	screen->listenInterface = htonl(INADDR_LOOPBACK);
	screen->listen6Interface = useIPv6 ? IPv6LoopbackAddress : nullptr;
	screen->serverFormat.bitsPerPixel = BytesPerPixel * 8;
	screen->serverFormat.trueColour = TRUE;
	screen->serverFormat.redMax = ColourMaximum;
	screen->serverFormat.greenMax = ColourMaximum;
	screen->serverFormat.blueMax = ColourMaximum;
	screen->authPasswdData = m_passwords;
	screen->alwaysShared = TRUE;
	screen->handleEventsEagerly = TRUE;
	screen->cursor = nullptr;

	m_clock.start();
}



bool LibVncServerGlue::isListening(rfbScreenInfoPtr screen, int serverPort, bool useIPv6)
{
	if (screen->listenSock == RFB_INVALID_SOCKET)
	{
		qCritical() << "could not listen on 127.0.0.1 port" << serverPort;
		return false;
	}

	if (useIPv6 && screen->listen6Sock == RFB_INVALID_SOCKET)
	{
		qCritical() << "could not listen on ::1 port" << serverPort;
		return false;
	}

	return true;
}



LibVncServerGlue::PasswordCheck LibVncServerGlue::checkPassword(rfbClientPtr client, const char* response, int length)
{
	PasswordCheck check;
	check.time = m_clock.elapsed();
	if (rfbCheckPasswordByList(client, response, length))
	{
		check.accepted = true;
		return check;
	}

	check.delay = m_throttle.registerFailure(VncAuthenticationThrottle::clientKey(QString::fromUtf8(client->host)),
											 check.time);
	return check;
}



void LibVncServerGlue::clearPassword()
{
	m_passwords[0] = nullptr;
	m_password.clear();
}



void LibVncServerGlue::logDebug(const char* format, ...)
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



void LibVncServerGlue::logError(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const auto message = formatLogMessage(format, args);
	va_end(args);

	qWarning().noquote() << message;
}
