// An RFB 3.8 server with security None that sends the frames it is given through the integrated VNC
// server's encoder manager, as a connection of the server would: the first encoding of the viewer's list
// that the manager accepts, the levels, qualities and LastRect of its pseudo-encodings, in the viewer's
// pixel format. Each non-incremental update request for the whole screen gets the next frame, cut into
// four rectangles; one for a part of the screen gets that part of the frame last sent, as one rectangle;
// incremental requests get nothing. Frames are files of width x height 32-bit local pixels (red << 16 |
// green << 8 | blue). It listens on 127.0.0.1 at a free port, prints "port N", serves one connection after
// another and ends when standard input closes.
// Usage: ivnc-encoder-sender WIDTH HEIGHT FRAME...
#include "IvncMemoryBuffer.h"
#include "VSocketQueue.h"
#include "vncEncodeMgr.h"
#include "vncEncoder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr rfbPixelFormat LocalFormat = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };
constexpr char DesktopName[] = "ivnc-encoder-sender";
constexpr uint32_t MaximumEncodings = 1024;
constexpr uint32_t MaximumCutText = 1 << 20;

bool readExact(int socket, void* buffer, size_t length)
{
	auto* p = static_cast<char*>(buffer);
	while (length > 0) {
		const ssize_t n = ::recv(socket, p, length, 0);
		if (n <= 0) {
			return false;
		}
		p += n;
		length -= size_t(n);
	}
	return true;
}

bool writeExact(int socket, const void* buffer, size_t length)
{
	const auto* p = static_cast<const char*>(buffer);
	while (length > 0) {
		const ssize_t n = ::send(socket, p, length, MSG_NOSIGNAL);
		if (n <= 0) {
			return false;
		}
		p += n;
		length -= size_t(n);
	}
	return true;
}

uint32_t read32(const uint8_t* p)
{
	return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t read16(const uint8_t* p)
{
	return uint16_t((p[0] << 8) | p[1]);
}

constexpr int32_t EncodingLastRect = -224;
// the output is written in blocks of about this size, as a client socket's queue does
constexpr size_t SendBlockSize = 65536;

class Connection : public VSocketQueue
{
public:
	Connection(int socket, int width, int height, const std::vector<std::vector<uint8_t>>& frames) :
		m_socket(socket), m_width(width), m_height(height), m_frames(frames), m_buffer(width, height, LocalFormat)
	{
	}

	bool SendExactQueue(const char* buffer, unsigned int length) override
	{
		m_output.insert(m_output.end(), buffer, buffer + length);
		return m_output.size() < SendBlockSize || flush();
	}

	bool run()
	{
		if (!m_manager.AttachBuffer(&m_buffer)) {
			std::fprintf(stderr, "ivnc-encoder-sender: no raw encoder\n");
			return false;
		}
		if (!handshake()) {
			return false;
		}
		for (;;) {
			uint8_t type;
			if (!readExact(m_socket, &type, 1)) {
				return true;
			}
			bool ok = false;
			switch (type) {
			case 0:
				ok = setPixelFormat();
				break;
			case 2:
				ok = setEncodings();
				break;
			case 3:
				ok = updateRequest();
				break;
			case 4:
				ok = skip(7);
				break;
			case 5:
				ok = skip(5);
				break;
			case 6:
				ok = cutText();
				break;
			default:
				std::fprintf(stderr, "ivnc-encoder-sender: unknown message type %d\n", type);
				return false;
			}
			if (!ok) {
				return false;
			}
		}
	}

private:
	bool handshake()
	{
		const char version[] = "RFB 003.008\n";
		char answer[12];
		if (!writeExact(m_socket, version, 12) || !readExact(m_socket, answer, 12)) {
			return false;
		}
		const uint8_t securityTypes[] = { 1, 1 };
		uint8_t chosen;
		if (!writeExact(m_socket, securityTypes, 2) || !readExact(m_socket, &chosen, 1) || chosen != 1) {
			return false;
		}
		const uint8_t securityResult[4] = { 0, 0, 0, 0 };
		uint8_t shared;
		if (!writeExact(m_socket, securityResult, 4) || !readExact(m_socket, &shared, 1)) {
			return false;
		}
		uint8_t init[24 + sizeof(DesktopName) - 1];
		init[0] = uint8_t(m_width >> 8);
		init[1] = uint8_t(m_width);
		init[2] = uint8_t(m_height >> 8);
		init[3] = uint8_t(m_height);
		rfb::writePixelFormat(LocalFormat, init + 4);
		const uint32_t nameLength = sizeof(DesktopName) - 1;
		init[20] = 0;
		init[21] = 0;
		init[22] = 0;
		init[23] = uint8_t(nameLength);
		std::memcpy(init + 24, DesktopName, nameLength);
		return writeExact(m_socket, init, sizeof(init));
	}

	bool skip(size_t length)
	{
		uint8_t buffer[16];
		return readExact(m_socket, buffer, length);
	}

	bool cutText()
	{
		uint8_t header[7];
		if (!readExact(m_socket, header, 7)) {
			return false;
		}
		const uint32_t length = read32(header + 3);
		if (length > MaximumCutText) {
			return false;
		}
		std::vector<uint8_t> text(length);
		return length == 0 || readExact(m_socket, text.data(), length);
	}

	bool setPixelFormat()
	{
		uint8_t message[19];
		if (!readExact(m_socket, message, 19)) {
			return false;
		}
		if (!m_manager.SetClientFormat(rfb::readPixelFormat(message + 3))) {
			std::fprintf(stderr, "ivnc-encoder-sender: remote pixel format invalid\n");
			return false;
		}
		return true;
	}

	bool setEncodings()
	{
		uint8_t header[3];
		if (!readExact(m_socket, header, 3)) {
			return false;
		}
		const uint32_t count = read16(header + 1);
		if (count > MaximumEncodings) {
			return false;
		}
		std::vector<uint8_t> list(size_t(count) * 4);
		if (count > 0 && !readExact(m_socket, list.data(), list.size())) {
			return false;
		}
		// the values every list starts from, then its pseudo-encodings
		m_manager.EnableCache(false);
		m_manager.SetCompressionLevel(6);
		m_manager.SetImageQuality(-1);
		m_manager.SetFineImageQuality(-1);
		m_manager.SetSubsampling(0);
		m_manager.EnableLastRect(false);
		m_manager.EnableXStyleCursor(false);
		m_manager.EnableFullColourCursor(false);
		bool tight = false;
		for (uint32_t i = 0; i < count; ++i) {
			const auto encoding = int32_t(read32(list.data() + i * 4));
			if (encoding >= -256 && encoding <= -247) {
				m_manager.SetCompressionLevel(encoding + 256);
			} else if (encoding >= -32 && encoding <= -23) {
				m_manager.SetImageQuality(encoding + 32);
			} else if (encoding >= -512 && encoding <= -412) {
				m_manager.SetFineImageQuality(encoding + 512);
			} else if (encoding >= -768 && encoding <= -763) {
				m_manager.SetSubsampling(encoding + 768);
			} else if (encoding == EncodingLastRect) {
				m_manager.EnableLastRect(true);
			}
			tight = tight || encoding == 7;
		}
		m_manager.SetTightListed(tight);
		for (uint32_t i = 0; i < count; ++i) {
			const auto encoding = int32_t(read32(list.data() + i * 4));
			if (encoding >= 0 && m_manager.SetEncoding(uint32_t(encoding), false)) {
				return true;
			}
		}
		if (!m_manager.SetEncoding(0, false)) {
			std::fprintf(stderr, "ivnc-encoder-sender: failed to select raw encoder!\n");
			return false;
		}
		return true;
	}

	bool flush()
	{
		const bool ok = writeExact(m_socket, m_output.data(), m_output.size());
		m_output.clear();
		return ok;
	}

	bool updateRequest()
	{
		uint8_t request[9];
		if (!readExact(m_socket, request, 9)) {
			return false;
		}
		if (request[0] != 0 || m_frames.empty()) {
			return true;
		}
		const int x = read16(request + 1);
		const int y = read16(request + 3);
		const int w = std::min<int>(read16(request + 5), m_width - std::min(x, m_width));
		const int h = std::min<int>(read16(request + 7), m_height - std::min(y, m_height));
		std::vector<rfb::Rect> rects;
		if (x == 0 && y == 0 && w == m_width && h == m_height) {
			// the next frame becomes the image the viewers were given
			const auto& frame = m_frames[m_nextFrame % m_frames.size()];
			++m_nextFrame;
			m_buffer.data() = frame;
			const int splitX = m_width / 3;
			const int splitY = m_height / 2;
			rects = { rfb::Rect(0, 0, splitX, splitY), rfb::Rect(splitX, 0, m_width, splitY),
				rfb::Rect(0, splitY, splitX, m_height), rfb::Rect(splitX, splitY, m_width, m_height) };
		} else if (w > 0 && h > 0) {
			rects = { rfb::Rect(x, y, x + w, y + h) };
		} else {
			return true;
		}

		uint32_t count = 0;
		for (const auto& rect : rects) {
			const uint32_t n = m_manager.CodedRectCount(rect);
			// one rectangle without a count puts the whole update into LastRect mode
			count = (n == 0 || count == 0xffff) ? 0xffff : count + n;
		}
		const uint8_t header[4] = { 0, 0, uint8_t(count >> 8), uint8_t(count) };
		if (count > 0xffff || !SendExactQueue(reinterpret_cast<const char*>(header), 4)) {
			return false;
		}
		for (const auto& rect : rects) {
			const uint32_t n = m_manager.EncodeRect(rect, this);
			if (m_manager.LastEncodeFailed() ||
				!SendExactQueue(reinterpret_cast<const char*>(m_manager.GetClientBuffer()), n)) {
				std::fprintf(stderr, "ivnc-encoder-sender: encoding failed\n");
				return false;
			}
		}
		if (count == 0xffff) {
			m_manager.GetEncoder()->FinishUpdate(this);
			uint8_t lastRect[12];
			vncWriteRectHeader(lastRect, 0, 0, 0, 0, EncodingLastRect);
			SendExactQueue(reinterpret_cast<const char*>(lastRect), sizeof(lastRect));
		}
		return flush();
	}

	int m_socket;
	int m_width;
	int m_height;
	const std::vector<std::vector<uint8_t>>& m_frames;
	IvncMemoryBuffer m_buffer;
	vncEncodeMgr m_manager;
	std::vector<char> m_output;
	size_t m_nextFrame = 0;
};

} // namespace

int main(int argc, char** argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: ivnc-encoder-sender WIDTH HEIGHT FRAME...\n");
		return 2;
	}
	const int width = std::atoi(argv[1]);
	const int height = std::atoi(argv[2]);
	if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
		std::fprintf(stderr, "ivnc-encoder-sender: invalid size %sx%s\n", argv[1], argv[2]);
		return 2;
	}
	std::vector<std::vector<uint8_t>> frames;
	for (int i = 3; i < argc; ++i) {
		std::ifstream file(argv[i], std::ios::binary);
		std::vector<uint8_t> frame(size_t(width) * size_t(height) * 4);
		if (!file.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
			std::fprintf(stderr, "ivnc-encoder-sender: %s does not hold %dx%d pixels\n", argv[i], width, height);
			return 2;
		}
		frames.push_back(std::move(frame));
	}

	const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
		::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
		std::perror("ivnc-encoder-sender: listening");
		return 1;
	}
	std::printf("port %d\n", ntohs(address.sin_port));
	std::fflush(stdout);

	for (;;) {
		pollfd fds[2] = { { listener, POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
		if (::poll(fds, 2, -1) < 0) {
			return 1;
		}
		if (fds[1].revents != 0) {
			char byte;
			if (::read(STDIN_FILENO, &byte, 1) <= 0) {
				return 0;
			}
		}
		if (fds[0].revents & POLLIN) {
			const int client = ::accept(listener, nullptr, nullptr);
			if (client >= 0) {
				Connection(client, width, height, frames).run();
				::close(client);
			}
		}
	}
}
