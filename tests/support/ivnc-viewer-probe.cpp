// A viewer of the integrated VNC server's tests: LibVNCClient connects with the password, asks for the
// encodings given (RFB numbers, pseudo-encodings included, sent as they stand) in the pixel format given,
// decodes what arrives and, on commands read from standard input, writes its framebuffer as a PPM file,
// tells what it counted, or sends a scale message or an update request. Each answer is one line.
// Usage: ivnc-viewer-probe PORT PASSWORD ENCODINGS [--format 888|565] [--host ADDRESS]
//        ENCODINGS: comma-separated numbers, e.g. "5,1,-223,-224"
// Commands: "ppm FILE", "counts", "scale N", "palm N", "full", "request X Y W H" (a non-incremental
// request of the rectangle), "quit", and "await X Y RRGGBB", answered with "seen X Y RRGGBB" as soon as
// the framebuffer shows the colour at the point (the benchmark's latency mark).
// The counts tell the resize messages apart: type 4 (the framebuffer's size) and type 15 (the desktop's
// and the framebuffer's), read from the stream before LibVNCClient takes them.
#include <rfb/rfbclient.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int PollMs = 20;
constexpr size_t MaxEncodings = 64;
constexpr size_t MaxLine = 4096;
constexpr uint8_t SetEncodingsMessage = 2;
constexpr uint8_t SetScaleMessage = 8;
constexpr uint8_t PalmSetScaleMessage = 15;
constexpr uint8_t ResizeMessage = 4;
constexpr uint8_t PalmResizeMessage = 15;
constexpr size_t PalmResizeSize = 12;
// how long the rest of a resize message may take to arrive once its type byte is there
constexpr int ResizeArrivalMs = 5000;

struct Counts
{
	long updates = 0;
	long rects = 0;
	long copyRects = 0;
	long cursorShapes = 0;
	long cursorPositions = 0;
	long resizes = 0;
	long resizeMessages = 0;
	long palmResizeMessages = 0;
	// the last type 15: desktop width x height, then framebuffer width x height
	std::string palmSizes = "-";
	std::string sizes;
	int cursorX = -1;
	int cursorY = -1;
	std::string password;
	GotCopyRectProc defaultCopyRect = nullptr;
	MallocFrameBufferProc defaultMalloc = nullptr;
	std::vector<std::string> logLines;
	// the point and colour of an "await", -1 without one
	int awaitX = -1;
	int awaitY = -1;
	uint32_t awaitColour = 0;
};

Counts* countsOf(rfbClient* client)
{
	return static_cast<Counts*>(rfbClientGetClientData(client, reinterpret_cast<void*>(&countsOf)));
}

void say(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	char line[MaxLine];
	std::vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);
	// one write per line: a test reads whole lines
	std::fprintf(stdout, "%s\n", line);
	std::fflush(stdout);
}

// LibVNCClient has no callback for an ExtendedDesktopSize rectangle, only this log line; its log has no
// client either, and a probe runs one viewer
constexpr char ExtendedSizeLine[] = "Updated desktop size";
long s_extendedSizes = 0;

void logToStderr(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	char line[MaxLine];
	std::vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);
	if (std::strncmp(line, ExtendedSizeLine, sizeof(ExtendedSizeLine) - 1) == 0) {
		++s_extendedSizes;
	}
	std::fprintf(stderr, "libvncclient: %s", line);
}

char* password(rfbClient* client)
{
	return strdup(countsOf(client)->password.c_str());
}

void gotUpdate(rfbClient* client, int, int, int, int)
{
	++countsOf(client)->rects;
}

void finishedUpdate(rfbClient* client)
{
	++countsOf(client)->updates;
}

void gotCopyRect(rfbClient* client, int sx, int sy, int w, int h, int dx, int dy)
{
	Counts* counts = countsOf(client);
	++counts->copyRects;
	counts->defaultCopyRect(client, sx, sy, w, h, dx, dy);
}

void gotCursorShape(rfbClient* client, int, int, int, int, int)
{
	++countsOf(client)->cursorShapes;
}

rfbBool cursorPosition(rfbClient* client, int x, int y)
{
	Counts* counts = countsOf(client);
	++counts->cursorPositions;
	counts->cursorX = x;
	counts->cursorY = y;
	return TRUE;
}

rfbBool mallocFramebuffer(rfbClient* client)
{
	Counts* counts = countsOf(client);
	// the first allocation is the ServerInit's size, every later one a resize
	if (client->frameBuffer != nullptr) {
		++counts->resizes;
	}
	counts->sizes += (counts->sizes.empty() ? "" : ",") + std::to_string(client->width) + "x" +
					 std::to_string(client->height);
	return counts->defaultMalloc(client);
}

uint32_t pixelAt(rfbClient* client, int x, int y)
{
	const int bytes = client->format.bitsPerPixel / 8;
	const uint8_t* p = client->frameBuffer + (size_t(y) * size_t(client->width) + size_t(x)) * size_t(bytes);
	uint32_t value = 0;
	std::memcpy(&value, p, size_t(bytes));
	return value;
}

// a component of max (2^n - 1) widened to 8 bits by repeating its bits, as a screen of that depth shows it
uint8_t widen(uint32_t component, uint32_t max)
{
	int bits = 0;
	while (bits < 32 && (max >> bits) != 0) {
		++bits;
	}
	if (bits >= 8) {
		return uint8_t(component >> (bits - 8));
	}
	uint32_t wide = 0;
	int filled = 0;
	while (filled < 8) {
		wide = (wide << bits) | component;
		filled += bits;
	}
	return uint8_t(wide >> (filled - 8));
}

uint32_t rgbAt(rfbClient* client, int x, int y)
{
	const rfbPixelFormat& f = client->format;
	const uint32_t v = pixelAt(client, x, y);
	return uint32_t(widen((v >> f.redShift) & f.redMax, f.redMax)) << 16 |
		   uint32_t(widen((v >> f.greenShift) & f.greenMax, f.greenMax)) << 8 |
		   widen((v >> f.blueShift) & f.blueMax, f.blueMax);
}

// answers a pending "await" once its colour is shown
void checkAwait(rfbClient* client)
{
	Counts* counts = countsOf(client);
	if (counts->awaitX < 0 || counts->awaitX >= client->width || counts->awaitY >= client->height) {
		return;
	}
	if (rgbAt(client, counts->awaitX, counts->awaitY) == counts->awaitColour) {
		say("seen %d %d %06x", counts->awaitX, counts->awaitY, counts->awaitColour);
		counts->awaitX = -1;
	}
}

bool writePpm(rfbClient* client, const char* path)
{
	const std::string temporary = std::string(path) + ".part";
	FILE* file = std::fopen(temporary.c_str(), "wb");
	if (file == nullptr) {
		return false;
	}
	const rfbPixelFormat& f = client->format;
	std::fprintf(file, "P6\n%d %d\n255\n", client->width, client->height);
	std::vector<uint8_t> row(size_t(client->width) * 3);
	bool written = true;
	for (int y = 0; y < client->height && written; ++y) {
		for (int x = 0; x < client->width; ++x) {
			const uint32_t v = pixelAt(client, x, y);
			row[size_t(x) * 3] = widen((v >> f.redShift) & f.redMax, f.redMax);
			row[size_t(x) * 3 + 1] = widen((v >> f.greenShift) & f.greenMax, f.greenMax);
			row[size_t(x) * 3 + 2] = widen((v >> f.blueShift) & f.blueMax, f.blueMax);
		}
		written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
	}
	written = std::fclose(file) == 0 && written;
	// whole files only: a reader never sees one half written
	return written && std::rename(temporary.c_str(), path) == 0;
}

bool sendEncodings(rfbClient* client, const std::vector<int32_t>& encodings)
{
	std::vector<uint8_t> message(4 + encodings.size() * 4);
	message[0] = SetEncodingsMessage;
	message[2] = uint8_t(encodings.size() >> 8);
	message[3] = uint8_t(encodings.size());
	for (size_t index = 0; index < encodings.size(); ++index) {
		const auto value = uint32_t(encodings[index]);
		uint8_t* p = message.data() + 4 + index * 4;
		p[0] = uint8_t(value >> 24);
		p[1] = uint8_t(value >> 16);
		p[2] = uint8_t(value >> 8);
		p[3] = uint8_t(value);
	}
	return WriteToRFBServer(client, reinterpret_cast<char*>(message.data()), int(message.size()));
}

bool parseEncodings(const char* text, std::vector<int32_t>& encodings)
{
	const char* p = text;
	while (*p != 0) {
		char* end = nullptr;
		errno = 0;
		const long value = std::strtol(p, &end, 10);
		if (end == p || errno != 0 || encodings.size() >= MaxEncodings) {
			return false;
		}
		encodings.push_back(int32_t(value));
		p = *end == ',' ? end + 1 : end;
		if (*end != ',' && *end != 0) {
			return false;
		}
	}
	return encodings.empty() == false;
}

void setFormat(rfbClient* client, const std::string& format)
{
	if (format == "565") {
		client->format.bitsPerPixel = 16;
		client->format.depth = 16;
		client->format.redMax = 31;
		client->format.greenMax = 63;
		client->format.blueMax = 31;
		client->format.redShift = 11;
		client->format.greenShift = 5;
		client->format.blueShift = 0;
	}
}

// the next n bytes of the stream without taking them: LibVNCClient's buffer first, then the socket's
bool peek(rfbClient* client, uint8_t* out, size_t n)
{
	const size_t buffered = std::min(size_t(client->buffered), n);
	std::memcpy(out, client->bufoutptr, buffered);
	if (buffered == n) {
		return true;
	}
	const ssize_t got = recv(client->sock, out + buffered, n - buffered, MSG_PEEK | MSG_DONTWAIT);
	return got == ssize_t(n - buffered);
}

// at a message's start: a resize message is counted by its type (type 15 with its sizes)
void countResize(rfbClient* client)
{
	Counts* counts = countsOf(client);
	uint8_t type = 0;
	if (peek(client, &type, 1) == false || (type != ResizeMessage && type != PalmResizeMessage)) {
		return;
	}
	if (type == ResizeMessage) {
		++counts->resizeMessages;
		return;
	}
	uint8_t message[PalmResizeSize] = {};
	for (int waited = 0; peek(client, message, sizeof(message)) == false; waited += PollMs) {
		if (waited >= ResizeArrivalMs) {
			return;
		}
		poll(nullptr, 0, PollMs);
	}
	++counts->palmResizeMessages;
	const auto get16 = [&](int at) { return (message[at] << 8) | message[at + 1]; };
	counts->palmSizes = std::to_string(get16(2)) + "x" + std::to_string(get16(4)) + "/" + std::to_string(get16(6)) +
						"x" + std::to_string(get16(8));
}

// one command; false to end
bool command(rfbClient* client, const std::string& line)
{
	Counts* counts = countsOf(client);
	char path[MaxLine] = {};
	int value = 0;
	if (std::sscanf(line.c_str(), "ppm %4095s", path) == 1) {
		const bool written = writePpm(client, path);
		say("ppm %s %d %d %s", path, client->width, client->height, written ? "written" : "failed");
	} else if (line == "counts") {
		say("counts updates=%ld rects=%ld copyrect=%ld cursorshapes=%ld cursorpos=%ld cursor=%d,%d resizes=%ld "
			"resize4=%ld resize15=%ld palmsizes=%s extendedsizes=%ld sizes=%s size=%dx%d",
			counts->updates, counts->rects, counts->copyRects, counts->cursorShapes, counts->cursorPositions,
			counts->cursorX, counts->cursorY, counts->resizes, counts->resizeMessages, counts->palmResizeMessages,
			counts->palmSizes.c_str(), s_extendedSizes, counts->sizes.c_str(), client->width, client->height);
	} else if (std::sscanf(line.c_str(), "scale %d", &value) == 1 || std::sscanf(line.c_str(), "palm %d", &value) == 1) {
		const uint8_t type = line[0] == 's' ? SetScaleMessage : PalmSetScaleMessage;
		const uint8_t message[4] = {type, uint8_t(value), 0, 0};
		say("%s %d %s", line[0] == 's' ? "scale" : "palm", value,
			WriteToRFBServer(client, reinterpret_cast<const char*>(message), sizeof(message)) ? "sent" : "failed");
	} else if (line == "full") {
		say("full %s", SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE) ? "sent" : "failed");
	} else if (int x = 0, y = 0, w = 0, h = 0; std::sscanf(line.c_str(), "request %d %d %d %d", &x, &y, &w, &h) == 4) {
		say("request %s", SendFramebufferUpdateRequest(client, x, y, w, h, FALSE) ? "sent" : "failed");
	} else if (unsigned colour = 0; std::sscanf(line.c_str(), "await %d %d %x", &counts->awaitX, &counts->awaitY,
											   &colour) == 3) {
		counts->awaitColour = colour;
		checkAwait(client);
	} else if (line == "quit") {
		return false;
	} else {
		say("unknown command %s", line.c_str());
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: ivnc-viewer-probe PORT PASSWORD ENCODINGS [--format 888|565] [--host ADDRESS]\n");
		return 2;
	}
	std::vector<int32_t> encodings;
	if (parseEncodings(argv[3], encodings) == false) {
		std::fprintf(stderr, "ivnc-viewer-probe: bad encoding list %s\n", argv[3]);
		return 2;
	}
	std::string format = "888";
	std::string host = "127.0.0.1";
	for (int index = 4; index + 1 < argc; index += 2) {
		if (std::strcmp(argv[index], "--format") == 0) {
			format = argv[index + 1];
		} else if (std::strcmp(argv[index], "--host") == 0) {
			host = argv[index + 1];
		} else {
			std::fprintf(stderr, "ivnc-viewer-probe: unknown option %s\n", argv[index]);
			return 2;
		}
	}
	if (format != "888" && format != "565") {
		std::fprintf(stderr, "ivnc-viewer-probe: unknown format %s\n", format.c_str());
		return 2;
	}

	rfbClientLog = logToStderr;
	rfbClientErr = logToStderr;
	Counts counts;
	counts.password = argv[2];
	rfbClient* client = rfbGetClient(8, 3, 4);
	rfbClientSetClientData(client, reinterpret_cast<void*>(&countsOf), &counts);
	setFormat(client, format);
	std::free(client->serverHost);
	client->serverHost = strdup(host.c_str());
	client->serverPort = std::atoi(argv[1]);
	client->GetPassword = password;
	// Raw until the list of the test is sent, right after the handshake
	client->appData.encodingsString = "raw";
	client->appData.useRemoteCursor = TRUE;
	client->connectTimeout = 60;
	client->readTimeout = 0;
	client->GotFrameBufferUpdate = gotUpdate;
	client->FinishedFrameBufferUpdate = finishedUpdate;
	counts.defaultCopyRect = client->GotCopyRect;
	client->GotCopyRect = gotCopyRect;
	client->GotCursorShape = gotCursorShape;
	client->HandleCursorPos = cursorPosition;
	counts.defaultMalloc = client->MallocFrameBuffer;
	client->MallocFrameBuffer = mallocFramebuffer;

	int fakeArgc = 1;
	if (rfbInitClient(client, &fakeArgc, argv) == FALSE) {
		// the library has freed the client
		say("failed to connect");
		return 1;
	}
	if (sendEncodings(client, encodings) == false ||
		SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE) == FALSE) {
		say("failed to send the encodings");
		return 1;
	}
	say("connected %d %d bpp=%d", client->width, client->height, client->format.bitsPerPixel);

	std::string pending;
	bool running = true;
	int status = 0;
	while (running) {
		pollfd fds[2] = {{client->sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
		// bytes LibVNCClient has buffered already count as readable
		const int timeout = client->buffered > 0 ? 0 : PollMs;
		if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
			say("poll failed");
			status = 1;
			break;
		}
		if (client->buffered > 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
			countResize(client);
			if (HandleRFBServerMessage(client) == FALSE) {
				say("connection ended");
				status = 1;
				break;
			}
			checkAwait(client);
		}
		if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
			char chunk[512];
			const ssize_t n = read(STDIN_FILENO, chunk, sizeof(chunk));
			if (n <= 0) {
				break;
			}
			pending.append(chunk, size_t(n));
			size_t end;
			while (running && (end = pending.find('\n')) != std::string::npos) {
				const std::string line = pending.substr(0, end);
				pending.erase(0, end + 1);
				running = command(client, line);
			}
			if (pending.size() > MaxLine) {
				say("command line too long");
				pending.clear();
			}
		}
	}
	std::free(client->frameBuffer);
	client->frameBuffer = nullptr;
	std::free(client->rcSource);
	client->rcSource = nullptr;
	std::free(client->rcMask);
	client->rcMask = nullptr;
	rfbClientCleanup(client);
	return status;
}
