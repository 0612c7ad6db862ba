#include <rfb/rfb.h>

#include <QSize>
#include <QThread>

#include <arpa/inet.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "TestVncScreen.h"
#include "TestVncServer.h"


namespace {

constexpr int EventWaitMicroseconds = 10000;
constexpr int AnimationBandHeight = 16;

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
	else if (qEnvironmentVariable("TALVO_TEST_VNC_SERVER_STUCK") == QLatin1String("1"))
	{
		// a plugin stuck for good, deaf to every request: it waits for a lock it holds itself, where not
		// even a thread cancellation reaches it
		pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
		pthread_mutex_lock(&lock);
		pthread_mutex_lock(&lock);
	}
	else
	{
		// with TALVO_TEST_VNC_SERVER_ANIMATE=1 a band of rows is inverted every pass, so that clients keep
		// receiving updates (for benchmarks)
		const auto animated = qEnvironmentVariable("TALVO_TEST_VNC_SERVER_ANIMATE") == QLatin1String("1");
		int bandTop = 0;
		auto* thread = QThread::currentThread();
		while (thread->isInterruptionRequested() == false)
		{
			rfbProcessEvents(screen, EventWaitMicroseconds);
			if (testScreen.takeResizeRequest(screen))
			{
				bandTop = 0;
			}
			if (animated)
			{
				const auto bandBottom = qMin(bandTop + AnimationBandHeight, screen->height);
				auto* pixels = testScreen.pixels();
				for (int y = bandTop; y < bandBottom; ++y)
				{
					for (int x = 0; x < screen->width; ++x)
					{
						pixels[y * screen->width + x] ^= 0x00FFFFFFu;
					}
				}
				rfbMarkRectAsModified(screen, 0, bandTop, screen->width, bandBottom);
				bandTop = bandBottom < screen->height ? bandBottom : 0;
			}
		}
		rfbShutdownServer(screen, TRUE);
	}

	rfbScreenCleanup(screen);
	explicit_bzero(passwords[0], strlen(passwords[0]));
	free(passwords[0]);

	return result;
}
