// The serving benchmark's peer: LibVNCServer serves a 32-bit framebuffer on 127.0.0.1 with a password and
// takes, on standard input, "load FILE X Y W H": the rectangle of a PPM screen grab copied into the
// framebuffer and marked modified, answered with "loaded" once it is in. "quit" ends it.
// Usage: talvo-ivnc-serve-peer PORT PASSWORD WIDTH HEIGHT
#include <rfb/rfb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int BytesPerPixel = 4;
constexpr size_t MaxLine = 4096;
constexpr long EventWaitMicroseconds = 5000;

void quiet(const char*, ...)
{
}

// the PPM's rectangle into the framebuffer (red, green, blue bytes as the default 32-bit format holds them)
bool load(rfbScreenInfoPtr screen, const char* path, int x, int y, int w, int h)
{
	FILE* file = std::fopen(path, "rb");
	if (file == nullptr) {
		return false;
	}
	int width = 0;
	int height = 0;
	int maximum = 0;
	const bool header = std::fscanf(file, "P6 %d %d %d", &width, &height, &maximum) == 3 && std::fgetc(file) != EOF;
	std::vector<unsigned char> pixels(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 3);
	const bool read = header && maximum == 255 && std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
	std::fclose(file);
	if (read == false || x < 0 || y < 0 || x + w > width || y + h > height || x + w > screen->width ||
		y + h > screen->height) {
		return false;
	}
	for (int row = y; row < y + h; ++row) {
		for (int column = x; column < x + w; ++column) {
			const unsigned char* in = pixels.data() + (size_t(row) * size_t(width) + size_t(column)) * 3;
			auto* out = reinterpret_cast<unsigned char*>(screen->frameBuffer) +
						(size_t(row) * size_t(screen->width) + size_t(column)) * BytesPerPixel;
			out[0] = in[0];
			out[1] = in[1];
			out[2] = in[2];
			out[3] = 0;
		}
	}
	rfbMarkRectAsModified(screen, x, y, x + w, y + h);
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 5) {
		std::fprintf(stderr, "usage: talvo-ivnc-serve-peer PORT PASSWORD WIDTH HEIGHT\n");
		return 2;
	}
	rfbLog = quiet;
	rfbErr = quiet;
	const int width = std::atoi(argv[3]);
	const int height = std::atoi(argv[4]);
	int fakeArgc = 1;
	rfbScreenInfoPtr screen = rfbGetScreen(&fakeArgc, argv, width, height, 8, 3, BytesPerPixel);
	std::vector<char> framebuffer(size_t(width) * size_t(height) * BytesPerPixel);
	screen->frameBuffer = framebuffer.data();
	screen->port = std::atoi(argv[1]);
	screen->ipv6port = 0;
	screen->listenInterface = htonl(INADDR_LOOPBACK);
	static char* passwords[2] = {argv[2], nullptr};
	screen->authPasswdData = passwords;
	screen->passwordCheck = rfbCheckPasswordByList;
	screen->alwaysShared = TRUE;
	rfbInitServer(screen);
	if (screen->listenSock == RFB_INVALID_SOCKET) {
		std::printf("no listening socket on port %d\n", screen->port);
		return 1;
	}
	std::printf("serving %d %d %d\n", screen->port, width, height);
	std::fflush(stdout);
	char line[MaxLine];
	// one thread: the library's events between the commands, which come one at a time
	while (true) {
		pollfd input = {STDIN_FILENO, POLLIN, 0};
		while (poll(&input, 1, 0) == 0) {
			rfbProcessEvents(screen, EventWaitMicroseconds);
		}
		if (std::fgets(line, sizeof(line), stdin) == nullptr) {
			break;
		}
		char path[MaxLine] = {};
		int x = 0;
		int y = 0;
		int w = 0;
		int h = 0;
		if (std::strncmp(line, "quit", 4) == 0) {
			break;
		}
		if (std::sscanf(line, "load %4095s %d %d %d %d", path, &x, &y, &w, &h) == 5) {
			std::printf("%s\n", load(screen, path, x, y, w, h) ? "loaded" : "load failed");
		} else {
			std::printf("unknown command\n");
		}
		std::fflush(stdout);
	}
	rfbShutdownServer(screen, TRUE);
	rfbScreenCleanup(screen);
	return 0;
}
