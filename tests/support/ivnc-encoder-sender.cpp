// An RFB 3.8 server with security None that sends the frames it is given through the integrated VNC
// server's encoders: Raw, RRE, CoRRE or Hextile, whichever the viewer lists first, in the viewer's pixel
// format. Each non-incremental update request gets the next frame, cut into four rectangles; incremental
// requests get nothing. Frames are files of width x height 32-bit local pixels (red << 16 | green << 8 |
// blue). It listens on 127.0.0.1 at a free port, prints "port N", serves one connection after another
// and ends when standard input closes.
// Usage: ivnc-encoder-sender WIDTH HEIGHT FRAME...
#include "vncEncodeCoRRE.h"
#include "vncEncodeHexT.h"
#include "vncEncodeRRE.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

std::unique_ptr<vncEncoder> encoderFor(int32_t encoding)
{
	switch (encoding) {
	case 2:
		return std::make_unique<vncEncodeRRE>();
	case 4:
		return std::make_unique<vncEncodeCoRRE>();
	case 5:
		return std::make_unique<vncEncodeHexT>();
	default:
		return std::make_unique<vncEncoder>();
	}
}

class Connection
{
public:
	Connection(int socket, int width, int height, const std::vector<std::vector<uint8_t>>& frames) :
		m_socket(socket), m_width(width), m_height(height), m_frames(frames)
	{
		m_clientFormat = LocalFormat;
		selectEncoder(0);
	}

	bool run()
	{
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
		m_clientFormat = rfb::readPixelFormat(message + 3);
		if (!m_encoder->SetClientFormat(m_clientFormat)) {
			std::fprintf(stderr, "ivnc-encoder-sender: pixel format refused\n");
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
		for (uint32_t i = 0; i < count; ++i) {
			const auto encoding = int32_t(read32(list.data() + i * 4));
			if (encoding == 0 || encoding == 2 || encoding == 4 || encoding == 5) {
				return selectEncoder(encoding);
			}
		}
		return selectEncoder(0);
	}

	bool selectEncoder(int32_t encoding)
	{
		m_encoder = encoderFor(encoding);
		m_encoder->SetScreenFormat(LocalFormat, m_width, m_height);
		if (!m_encoder->SetClientFormat(m_clientFormat)) {
			return false;
		}
		m_buffer.assign(size_t(m_encoder->OutputBufferSize(uint32_t(m_width), uint32_t(m_height))), 0);
		return true;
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
		const auto& frame = m_frames[m_nextFrame % m_frames.size()];
		++m_nextFrame;

		const int splitX = m_width / 3;
		const int splitY = m_height / 2;
		const rfb::Rect rects[4] = { rfb::Rect(0, 0, splitX, splitY), rfb::Rect(splitX, 0, m_width, splitY),
			rfb::Rect(0, splitY, splitX, m_height), rfb::Rect(splitX, splitY, m_width, m_height) };
		uint32_t count = 0;
		for (const auto& rect : rects) {
			count += m_encoder->CodedRectCount(rect);
		}
		const uint8_t header[4] = { 0, 0, uint8_t(count >> 8), uint8_t(count) };
		if (count > 0xffff || !writeExact(m_socket, header, 4)) {
			return false;
		}
		for (const auto& rect : rects) {
			const uint32_t n = m_encoder->EncodeRect(frame.data(), m_buffer.data(), m_buffer.size(), rect);
			if (n == 0 || !writeExact(m_socket, m_buffer.data(), n)) {
				std::fprintf(stderr, "ivnc-encoder-sender: encoding failed\n");
				return false;
			}
		}
		return true;
	}

	int m_socket;
	int m_width;
	int m_height;
	const std::vector<std::vector<uint8_t>>& m_frames;
	rfbPixelFormat m_clientFormat {};
	std::unique_ptr<vncEncoder> m_encoder;
	std::vector<uint8_t> m_buffer;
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
