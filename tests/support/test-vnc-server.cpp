// A VNC server for tests: serves the known test pattern on 127.0.0.1 until its parent test ends.
// Usage: test-vnc-server PORT WIDTH HEIGHT [PASSWORD]
// Prints "listening on PORT" once it accepts connections; exits with 2 when it cannot listen.
// With TEST_VNC_SERVER_ANIMATE=1 a band of rows is inverted every event loop pass, so that
// clients keep receiving updates (for benchmarks). TEST_VNC_SERVER_RECORD names the file that
// records the input received, TEST_VNC_SERVER_RESIZE the file through which a test asks for a new
// screen size (see TestVncScreen.h); "resized to WIDTHxHEIGHT" is printed after each change.

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <rfb/rfb.h>

#include "TestVncScreen.h"

namespace {

constexpr long EventWaitMicroseconds = 20000;
constexpr int AnimationBandHeight = 16;
const char* const DesktopName = "talvo test pattern";

volatile sig_atomic_t s_stopRequested = 0;

void requestStop(int)
{
	s_stopRequested = 1;
}



void ignoreLog(const char*, ...)
{
}



void logToStandardError(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	fputs("test-vnc-server: ", stderr);
	vfprintf(stderr, format, arguments);
	va_end(arguments);
}

}



int main(int argc, char** argv)
{
	if (argc < 4)
	{
		fprintf(stderr, "usage: %s PORT WIDTH HEIGHT [PASSWORD]\n", argv[0]);
		return 1;
	}

	// never outlive the test that started us
	prctl(PR_SET_PDEATHSIG, SIGTERM);
	if (getppid() == 1)
	{
		return 1;
	}

	signal(SIGTERM, requestStop);
	signal(SIGINT, requestStop);
	signal(SIGPIPE, SIG_IGN);

	const int port = atoi(argv[1]);
	const int width = atoi(argv[2]);
	const int height = atoi(argv[3]);
	if (port <= 0 || port > 65535 || TestVncScreen::isValidSize(width, height) == false)
	{
		fprintf(stderr, "invalid port or size\n");
		return 1;
	}

	// errors only: the library narrates every connection otherwise
	rfbLog = ignoreLog;
	rfbErr = logToStandardError;

	TestVncScreen testScreen(getenv("TEST_VNC_SERVER_RECORD"), getenv("TEST_VNC_SERVER_RESIZE"));
	int noArguments = 0;
	auto* screen = testScreen.createScreen(&noArguments, nullptr, width, height);
	if (screen == nullptr)
	{
		return 1;
	}

	screen->desktopName = DesktopName;
	screen->alwaysShared = TRUE;
	screen->port = port;
	screen->listenInterface = htonl(INADDR_LOOPBACK);
	screen->ipv6port = 0;
	screen->listen6Interface = strdup("::1");

	char* passwords[2] = { nullptr, nullptr };
	if (argc > 4)
	{
		passwords[0] = argv[4];
		screen->authPasswdData = passwords;
		screen->passwordCheck = rfbCheckPasswordByList;
	}

	rfbInitServer(screen);
	if (screen->listenSock == RFB_INVALID_SOCKET)
	{
		fprintf(stderr, "could not listen on port %d\n", port);
		return 2;
	}

	printf("listening on %d\n", port);
	fflush(stdout);

	const char* animate = getenv("TEST_VNC_SERVER_ANIMATE");
	const bool animated = animate != nullptr && strcmp(animate, "1") == 0;
	int bandTop = 0;

	while (s_stopRequested == 0)
	{
		rfbProcessEvents(screen, EventWaitMicroseconds);

		if (testScreen.takeResizeRequest(screen))
		{
			bandTop = 0;
			printf("resized to %dx%d\n", screen->width, screen->height);
			fflush(stdout);
		}

		if (animated)
		{
			const int currentWidth = screen->width;
			const int currentHeight = screen->height;
			const int bandBottom = bandTop + AnimationBandHeight < currentHeight ? bandTop + AnimationBandHeight : currentHeight;
			auto* pixels = testScreen.pixels();
			for (int y = bandTop; y < bandBottom; ++y)
			{
				for (int x = 0; x < currentWidth; ++x)
				{
					pixels[y * currentWidth + x] ^= 0x00FFFFFFu;
				}
			}
			rfbMarkRectAsModified(screen, 0, bandTop, currentWidth, bandBottom);
			bandTop = bandBottom < currentHeight ? bandBottom : 0;
		}
	}

	rfbShutdownServer(screen, TRUE);
	free(screen->listen6Interface);
	screen->listen6Interface = nullptr;
	rfbScreenCleanup(screen);

	return 0;
}
