#include <rfb/rfb.h>

#include <QSize>
#include <QThread>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "TestVncScreen.h"
#include "TestVncServer.h"


namespace {

constexpr int EventWaitMicroseconds = 10000;

char DesktopName[] = "talvo test pattern";


void ignoreLog(const char*, ...)
{
}



QSize screenSize()
{
	const auto parts = qEnvironmentVariable("TALVO_TEST_VNC_SERVER_SIZE").split(QLatin1Char('x'));
	if (parts.size() == 2)
	{
		const auto width = parts[0].toInt();
		const auto height = parts[1].toInt();
		if (TestVncScreen::isValidSize(width, height))
		{
			return {width, height};
		}
	}

	return {TestVncServer::DefaultWidth, TestVncServer::DefaultHeight};
}

}



bool TestVncServer::runServer(int serverPort, const Password& password)
{
	rfbLog = ignoreLog;
	rfbErr = ignoreLog;

	if (serverPort <= 0 || serverPort > 65535 || password.isEmpty())
	{
		qCritical() << "invalid port" << serverPort << "or no password";
		return false;
	}

	const auto size = screenSize();
	const auto recordFile = qEnvironmentVariable("TALVO_TEST_VNC_SERVER_RECORD").toLocal8Bit();
	const auto resizeRequestFile = qEnvironmentVariable("TALVO_TEST_VNC_SERVER_RESIZE").toLocal8Bit();
	TestVncScreen testScreen(recordFile.constData(), resizeRequestFile.constData());

	auto* screen = testScreen.createScreen(nullptr, nullptr, size.width(), size.height());
	if (screen == nullptr)
	{
		qCritical() << "could not create a screen";
		return false;
	}

	char* passwords[2] = { strndup(password.data(), size_t(password.size())), nullptr };

	screen->desktopName = DesktopName;
	screen->alwaysShared = TRUE;
	screen->port = serverPort;
	screen->listenInterface = htonl(INADDR_LOOPBACK);
	screen->ipv6port = 0;
	screen->listen6Interface = nullptr;
	screen->authPasswdData = passwords;
	screen->passwordCheck = rfbCheckPasswordByList;
	screen->handleEventsEagerly = TRUE;
	// no cursor drawn into the pattern
	screen->cursor = nullptr;

	rfbInitServer(screen);

	auto result = true;
	if (screen->listenSock == RFB_INVALID_SOCKET)
	{
		qCritical() << "could not listen on 127.0.0.1 port" << serverPort;
		result = false;
	}
	else
	{
		auto* thread = QThread::currentThread();
		while (thread->isInterruptionRequested() == false)
		{
			rfbProcessEvents(screen, EventWaitMicroseconds);
			testScreen.takeResizeRequest(screen);
		}
		rfbShutdownServer(screen, TRUE);
	}

	rfbScreenCleanup(screen);
	explicit_bzero(passwords[0], strlen(passwords[0]));
	free(passwords[0]);

	return result;
}
