#include "IvncWireReferenceClient.h"

#include "IvncReferenceDecoder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int UpdateBound = 20000;

uint32_t scale(uint32_t c, uint32_t outMax)
{
	return (c * outMax + 127) / 255;
}

// a plain RFB 3.8 client for the encodings LibVNCClient does not decode
class RawClient
{
public:
	~RawClient()
	{
		if (m_socket >= 0) {
			::close(m_socket);
		}
	}

	bool connect(int port, const IvncWireFormat& f, const std::vector<int32_t>& encodings)
	{
		m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(uint16_t(port));
		if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
			return false;
		}
		std::vector<uint8_t> greeting;
		if (!readExact(greeting, 12) || !write("RFB 003.008\n", 12)) {
			return false;
		}
		std::vector<uint8_t> types;
		if (!readExact(types, 2) || !write("\x01", 1) || !readExact(types, 4) || !write("\x01", 1)) {
			return false;
		}
		std::vector<uint8_t> init;
		if (!readExact(init, 24)) {
			return false;
		}
		const uint32_t nameLength = (uint32_t(init[20]) << 24) | (uint32_t(init[21]) << 16) | (uint32_t(init[22]) << 8) | init[23];
		std::vector<uint8_t> name;
		if (nameLength > 1024 || !readExact(name, nameLength)) {
			return false;
		}
		uint8_t format[20] = { 0, 0, 0, 0, uint8_t(f.bitsPerPixel), uint8_t(f.depth), 0, 1, uint8_t(f.redMax >> 8),
			uint8_t(f.redMax), uint8_t(f.greenMax >> 8), uint8_t(f.greenMax), uint8_t(f.blueMax >> 8), uint8_t(f.blueMax),
			uint8_t(f.redShift), uint8_t(f.greenShift), uint8_t(f.blueShift), 0, 0, 0 };
		std::vector<uint8_t> list = { 2, 0, uint8_t(encodings.size() >> 8), uint8_t(encodings.size()) };
		for (int32_t e : encodings) {
			for (int shift = 24; shift >= 0; shift -= 8) {
				list.push_back(uint8_t(uint32_t(e) >> shift));
			}
		}
		return write(format, sizeof(format)) && write(list.data(), list.size());
	}

	bool requestFullUpdate(int width, int height)
	{
		const uint8_t request[10] = { 3, 0, 0, 0, 0, 0, uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height) };
		return write(request, sizeof(request));
	}

	// reads one framebuffer update into the decoder
	bool readUpdate(IvncReferenceDecoder& decoder, QString& error)
	{
		std::vector<uint8_t> header;
		if (!readExact(header, 4) || header[0] != 0) {
			error = QStringLiteral("no framebuffer update");
			return false;
		}
		const uint32_t count = (uint32_t(header[2]) << 8) | header[3];
		const bool ok = decoder.decodeFrom([this](std::vector<uint8_t>& buffer) { return readSome(buffer); }, count);
		if (!ok) {
			error = QString::fromStdString(decoder.error());
		}
		return ok;
	}

private:
	bool write(const void* data, size_t length)
	{
		return ::send(m_socket, data, length, MSG_NOSIGNAL) == ssize_t(length);
	}

	bool readSome(std::vector<uint8_t>& buffer)
	{
		pollfd fd { m_socket, POLLIN, 0 };
		if (::poll(&fd, 1, UpdateBound) <= 0) {
			return false;
		}
		uint8_t chunk[65536];
		const ssize_t n = ::recv(m_socket, chunk, sizeof(chunk), 0);
		if (n <= 0) {
			return false;
		}
		buffer.insert(buffer.end(), chunk, chunk + n);
		return true;
	}

	bool readExact(std::vector<uint8_t>& out, size_t length)
	{
		out.clear();
		while (out.size() < length) {
			pollfd fd { m_socket, POLLIN, 0 };
			if (::poll(&fd, 1, UpdateBound) <= 0) {
				return false;
			}
			std::vector<uint8_t> chunk(length - out.size());
			const ssize_t n = ::recv(m_socket, chunk.data(), chunk.size(), 0);
			if (n <= 0) {
				return false;
			}
			out.insert(out.end(), chunk.begin(), chunk.begin() + n);
		}
		return true;
	}

	int m_socket = -1;
};

} // namespace

QString decodeWithReferenceDecoder(int port, int encoding, const IvncWireFormat& f, bool lastRect,
	const std::vector<const IvncTestFrames::Frame*>& frames, int tolerance)
{
	RawClient client;
	std::vector<int32_t> encodings = { encoding, -256 + 6, -32 + 9 };
	if (lastRect) {
		encodings.push_back(-224);
	}
	if (frames.empty() || !client.connect(port, f, encodings)) {
		return QStringLiteral("no connection");
	}
	const int width = frames.front()->width;
	const int height = frames.front()->height;
	const rfbPixelFormat clientFormat = { uint8_t(f.bitsPerPixel), uint8_t(f.depth), 0, 1, uint16_t(f.redMax),
		uint16_t(f.greenMax), uint16_t(f.blueMax), uint8_t(f.redShift), uint8_t(f.greenShift), uint8_t(f.blueShift), 0, 0 };
	IvncReferenceDecoder decoder(width, height, clientFormat);
	const int shifts[3] = { f.redShift, f.greenShift, f.blueShift };
	const int maxima[3] = { f.redMax, f.greenMax, f.blueMax };
	for (size_t index = 0; index < frames.size(); ++index) {
		const auto& frame = *frames[index];
		QString error;
		if (!client.requestFullUpdate(width, height) || !client.readUpdate(decoder, error)) {
			return QStringLiteral("frame %1: %2").arg(index).arg(error);
		}
		for (int y = 0; y < height; ++y) {
			for (int x = 0; x < width; ++x) {
				const uint32_t local = frame.at(x, y);
				const uint32_t channels[3] = { (local >> 16) & 0xff, (local >> 8) & 0xff, local & 0xff };
				const uint32_t received = decoder.pixel(x, y);
				for (int c = 0; c < 3; ++c) {
					const int got = int((received >> shifts[c]) & uint32_t(maxima[c]));
					const int want = int(scale(channels[c], uint32_t(maxima[c])));
					if (std::abs(got - want) * 255 / maxima[c] > tolerance) {
						return QStringLiteral("frame %1 at %2,%3: %4 instead of %5").arg(index).arg(x).arg(y).arg(got).arg(want);
					}
				}
			}
		}
	}
	if (decoder.encodings[encoding] == 0) {
		return QStringLiteral("encoding %1 never seen").arg(encoding);
	}
	if ((decoder.encodings[-224] > 0) != lastRect) {
		return QStringLiteral("LastRect %1 where it was %2").arg(decoder.encodings[-224] > 0).arg(lastRect ? "asked" : "not asked");
	}
	return {};
}
