// Every length and count in a server message is checked against the 64 MiB message limit before
// anything is skipped or read, and sizes built from them are computed in 64 bits. Data the engine
// refuses closes the connection: a relay that waited instead would stall for good.

#include <QBuffer>
#include <QRegularExpression>
#include <QtEndian>

#include "TalvoCore.h"
#include "VncClientProtocol.h"
#include "VncDes.h"

namespace {

enum ServerMessageType : uint8_t {
	FramebufferUpdate = 0,
	SetColourMapEntries = 1,
	Bell = 2,
	ServerCutText = 3,
	ResizeFramebuffer = 4,
	Xvp = 250
};

enum Encoding : uint32_t {
	EncodingRaw = 0,
	EncodingCopyRect = 1,
	EncodingRRE = 2,
	EncodingCoRRE = 4,
	EncodingHextile = 5,
	EncodingZlib = 6,
	EncodingTight = 7,
	EncodingUltra = 9,
	EncodingZRLE = 16,
	EncodingZYWRLE = 17,
	EncodingUltraZip = 0xFFFF0009,
	EncodingKeyboardLedState = 0xFFFE0000,
	EncodingSupportedMessages = 0xFFFE0001,
	EncodingSupportedEncodings = 0xFFFE0002,
	EncodingServerIdentity = 0xFFFE0003,
	EncodingExtDesktopSize = 0xFFFFFECC,
	// a server's consent to extended key events, which consoles ask for; it carries no data
	EncodingExtendedKeyEvent = 0xFFFFFEFE,
	EncodingXCursor = 0xFFFFFF10,
	EncodingRichCursor = 0xFFFFFF11,
	EncodingPointerPos = 0xFFFFFF18,
	EncodingLastRect = 0xFFFFFF20,
	EncodingNewFBSize = 0xFFFFFF21
};

enum ClientMessageType : uint8_t {
	SetPixelFormat = 0,
	SetEncodings = 2,
	FramebufferUpdateRequest = 3
};

enum SecurityType : uint8_t {
	SecurityTypeNone = 1,
	SecurityTypeVncAuth = 2
};

constexpr int FramebufferUpdateHeaderSize = 4;
constexpr int RectHeaderSize = 12;
constexpr int ColourMapEntriesHeaderSize = 6;
constexpr int ColourMapEntrySize = 6;
constexpr int ServerCutTextHeaderSize = 8;
constexpr int ResizeFramebufferMessageSize = 6;
constexpr int XvpMessageSize = 4;
constexpr int BellMessageSize = 1;
constexpr int PixelFormatSize = 16;
constexpr int SetPixelFormatMessageSize = 20;
constexpr int FramebufferUpdateRequestSize = 10;
constexpr int SecurityResultSize = 4;
constexpr int CopyRectDataSize = 4;
constexpr int SupportedMessagesDataSize = 64;
constexpr int ExtDesktopSizeHeaderSize = 4;
constexpr int ExtDesktopSizeScreenSize = 16;
constexpr int XCursorColoursSize = 6;
constexpr int HextileTileSize = 16;

enum HextileSubencoding : uint8_t {
	HextileRaw = 0x01,
	HextileBackgroundSpecified = 0x02,
	HextileForegroundSpecified = 0x04,
	HextileAnySubrects = 0x08,
	HextileSubrectsColoured = 0x10
};

enum TightControl : uint8_t {
	TightExplicitFilter = 0x04,
	TightFill = 0x08,
	TightJpeg = 0x09,
	TightNoZlib = 0x0A
};

enum TightFilter : uint8_t {
	TightFilterCopy = 0,
	TightFilterPalette = 1,
	TightFilterGradient = 2
};

// pixel data shorter than this is sent as it is, without a length
constexpr quint64 TightMinimumToCompress = 12;

void pixelFormatFromWire(const char* data, rfbPixelFormat* format)
{
	memcpy(format, data, PixelFormatSize);
	format->redMax = qFromBigEndian(format->redMax);
	format->greenMax = qFromBigEndian(format->greenMax);
	format->blueMax = qFromBigEndian(format->blueMax);
}

}


VncClientProtocol::VncClientProtocol(QIODevice* socket, const Crypto::SecureArray& vncPassword) :
	m_socket(socket),
	m_vncPassword(vncPassword)
{
}



void VncClientProtocol::reset()
{
	m_state = State::Disconnected;
	m_serverInitMessage.clear();
	m_pixelFormat = {};
	m_encodings.clear();
	m_framebufferWidth = 0;
	m_framebufferHeight = 0;
	m_lastMessage.clear();
	m_framebufferUpdateBytesNeeded = 0;
	m_framebufferUpdatePeekNeeded = 0;
}



void VncClientProtocol::start()
{
	m_state = State::Protocol;
}



bool VncClientProtocol::read()
{
	switch (m_state)
	{
	case State::Protocol:
		return m_socket->bytesAvailable() >= ProtocolVersionSize && readProtocol();

	case State::SecurityTypes:
		return m_socket->bytesAvailable() >= 1 && receiveSecurityTypes();

	case State::SecurityChallenge:
		return receiveSecurityChallenge();

	case State::SecurityResult:
		return m_socket->bytesAvailable() >= SecurityResultSize && receiveSecurityResult();

	case State::FramebufferInit:
		return receiveServerInitMessage();

	case State::Disconnected:
	case State::Running:
		break;
	}

	return false;
}



void VncClientProtocol::setPixelFormat(rfbPixelFormat pixelFormat)
{
	m_pixelFormat = pixelFormat;

	// sizes learnt under the old format no longer hold
	m_framebufferUpdateBytesNeeded = 0;
	m_framebufferUpdatePeekNeeded = 0;
}



bool VncClientProtocol::sendPixelFormat()
{
	rfbPixelFormat format = m_pixelFormat;
	format.redMax = qToBigEndian(format.redMax);
	format.greenMax = qToBigEndian(format.greenMax);
	format.blueMax = qToBigEndian(format.blueMax);

	QByteArray message(SetPixelFormatMessageSize - PixelFormatSize, 0);
	message[0] = char(ClientMessageType::SetPixelFormat);
	message.append(reinterpret_cast<const char*>(&format), PixelFormatSize);

	return writeToServer(message);
}



bool VncClientProtocol::sendEncodings()
{
	if (m_encodings.size() > MaximumEncodingCount)
	{
		qCritical() << "refusing to send" << m_encodings.size() << "encodings, more than" << MaximumEncodingCount;
		return false;
	}

	QByteArray message(4, 0);
	message[0] = char(SetEncodings);
	qToBigEndian(quint16(m_encodings.size()), message.data() + 2);

	for (const auto encoding : std::as_const(m_encodings))
	{
		char encodingBE[4];
		qToBigEndian(encoding, encodingBE);
		message.append(encodingBE, sizeof(encodingBE));
	}

	return writeToServer(message);
}



void VncClientProtocol::requestFramebufferUpdate(bool incremental)
{
	char message[FramebufferUpdateRequestSize] = {};
	message[0] = char(FramebufferUpdateRequest);
	message[1] = incremental ? 1 : 0;
	qToBigEndian(m_framebufferWidth, message + 6);
	qToBigEndian(m_framebufferHeight, message + 8);

	writeToServer(QByteArray(message, sizeof(message)));
}



bool VncClientProtocol::receiveMessage()
{
	if (m_socket->bytesAvailable() > MaximumMessageSize)
	{
		qCritical() << "Message too big or invalid";
		closeSocket();
		return false;
	}

	const auto typeByte = m_socket->peek(1);
	if (typeByte.isEmpty())
	{
		return false;
	}

	const auto messageType = uint8_t(typeByte.at(0));
	switch (messageType)
	{
	case FramebufferUpdate: return receiveFramebufferUpdateMessage();
	case SetColourMapEntries: return receiveColourMapEntriesMessage();
	case Bell: return receiveBellMessage();
	case ServerCutText: return receiveServerCutTextMessage();
	case ResizeFramebuffer: return receiveResizeFramebufferMessage();
	case Xvp: return receiveXvpMessage();
	default:
		break;
	}

	qCritical() << "received unknown message type" << int(messageType);
	closeSocket();

	return false;
}



bool VncClientProtocol::isPseudoEncoding(rfbFramebufferUpdateRectHeader header)
{
	switch (header.encoding)
	{
	case EncodingPointerPos:
	case EncodingNewFBSize:
	case EncodingKeyboardLedState:
	case EncodingExtendedKeyEvent:
	case EncodingSupportedMessages:
	case EncodingSupportedEncodings:
	case EncodingServerIdentity:
		return true;
	default:
		break;
	}

	return false;
}



bool VncClientProtocol::readProtocol()
{
	const auto protocol = m_socket->read(ProtocolVersionSize);
	if (protocol.size() != ProtocolVersionSize)
	{
		qCritical() << "protocol initialization failed";
		closeSocket();
		return false;
	}

	static const QRegularExpression versionPattern(QRegularExpression::anchoredPattern(QStringLiteral("RFB (\\d\\d\\d)\\.(\\d\\d\\d)\n")));
	const auto match = versionPattern.match(QString::fromUtf8(protocol));
	if (match.hasMatch() == false ||
		match.capturedView(1).toInt() != 3 ||
		match.capturedView(2).toInt() < 7)
	{
		qCritical() << "invalid protocol version";
		closeSocket();
		return false;
	}

	// answer with the server's own version
	if (writeToServer(protocol) == false)
	{
		return false;
	}

	m_state = State::SecurityTypes;

	return true;
}



bool VncClientProtocol::receiveSecurityTypes()
{
	const auto countByte = m_socket->peek(1);
	if (countByte.isEmpty())
	{
		return false;
	}

	const auto count = int(uint8_t(countByte.at(0)));
	if (count == 0)
	{
		qCritical() << "invalid number of security types received!";
		closeSocket();
		return false;
	}

	if (m_socket->bytesAvailable() < count + 1)
	{
		return false;
	}

	m_socket->read(1);
	const auto securityTypes = m_socket->read(count);
	if (securityTypes.size() != count)
	{
		qCritical() << "could not read security types!";
		closeSocket();
		return false;
	}

	char chosenType = 0;
	auto nextState = State::SecurityResult;
	if (securityTypes.contains(char(SecurityTypeVncAuth)))
	{
		chosenType = char(SecurityTypeVncAuth);
		nextState = State::SecurityChallenge;
	}
	else if (securityTypes.contains(char(SecurityTypeNone)))
	{
		chosenType = char(SecurityTypeNone);
	}
	else
	{
		qCritical() << "unsupported security types!" << securityTypes.toHex(' ');
		closeSocket();
		return false;
	}

	if (writeToServer(QByteArray(1, chosenType)) == false)
	{
		return false;
	}

	m_state = nextState;

	return true;
}



bool VncClientProtocol::receiveSecurityChallenge()
{
	if (m_socket->bytesAvailable() < SecurityChallengeSize)
	{
		return false;
	}

	const auto challenge = m_socket->read(SecurityChallengeSize);
	if (challenge.size() != SecurityChallengeSize)
	{
		return false;
	}

	// the key is the password's first 8 bytes, padded with zero bytes
	uint8_t key[VncDes::KeySize] = {};
	memcpy(key, m_vncPassword.data(), size_t(qMin<qsizetype>(m_vncPassword.size(), VncDes::KeySize)));
	vncDesSetKey(key);
	memset(key, 0, sizeof(key));

	uint8_t response[SecurityChallengeSize];
	for (int offset = 0; offset < SecurityChallengeSize; offset += VncDes::BlockSize)
	{
		vncDesProcessBlock(reinterpret_cast<const uint8_t*>(challenge.constData()) + offset, response + offset);
	}

	if (writeToServer(QByteArray(reinterpret_cast<const char*>(response), sizeof(response))) == false)
	{
		return false;
	}

	m_state = State::SecurityResult;

	return true;
}



bool VncClientProtocol::receiveSecurityResult()
{
	const auto result = m_socket->read(SecurityResultSize);
	if (result != QByteArray(SecurityResultSize, 0))
	{
		qCritical() << "authentication failed!";
		closeSocket();
		return false;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "authentication successful";
	}

	// shared flag set: other viewers of the server stay connected
	const char clientInit = 1;
	if (writeToServer(QByteArray(1, clientInit)) == false)
	{
		return false;
	}

	m_state = State::FramebufferInit;

	return true;
}



bool VncClientProtocol::receiveServerInitMessage()
{
	if (m_socket->bytesAvailable() < ServerInitHeaderSize)
	{
		return false;
	}

	const auto header = m_socket->peek(ServerInitHeaderSize);
	if (header.size() != ServerInitHeaderSize)
	{
		return false;
	}

	const auto nameLength = qFromBigEndian<quint32>(header.constData() + 20);
	if (nameLength > MaximumDesktopNameLength)
	{
		qCritical() << "size of desktop name > 255!";
		closeSocket();
		return false;
	}

	pixelFormatFromWire(header.constData() + 4, &m_pixelFormat);
	if ((m_pixelFormat.bitsPerPixel != 8 && m_pixelFormat.bitsPerPixel != 16 && m_pixelFormat.bitsPerPixel != 32) ||
		m_pixelFormat.depth == 0 || m_pixelFormat.depth > m_pixelFormat.bitsPerPixel)
	{
		qCritical() << "invalid server pixel format" << int(m_pixelFormat.bitsPerPixel) << int(m_pixelFormat.depth);
		closeSocket();
		return false;
	}

	const auto messageSize = qint64(ServerInitHeaderSize) + qint64(nameLength);
	if (m_socket->bytesAvailable() < messageSize)
	{
		return false;
	}

	m_serverInitMessage = m_socket->read(messageSize);
	if (m_serverInitMessage.size() != messageSize)
	{
		m_serverInitMessage.clear();
		return false;
	}

	const auto width = qFromBigEndian<quint16>(m_serverInitMessage.constData());
	const auto height = qFromBigEndian<quint16>(m_serverInitMessage.constData() + 2);
	if (width == 0 || width > MaximumFramebufferDimension || height == 0 || height > MaximumFramebufferDimension)
	{
		qCritical() << "invalid framebuffer size" << width << height;
		m_serverInitMessage.clear();
		closeSocket();
		return false;
	}

	m_framebufferWidth = width;
	m_framebufferHeight = height;

	m_state = State::Running;

	return true;
}



bool VncClientProtocol::readMessage(qint64 size)
{
	if (quint64(size) > quint64(MaximumMessageSize))
	{
		qCritical() << "invalid RFB message size" << size;
		closeSocket();
		return false;
	}

	if (m_socket->bytesAvailable() < size)
	{
		return false;
	}

	if (m_lastMessageKept == false)
	{
		const auto skipped = m_socket->skip(size);
		if (skipped != size)
		{
			qWarning() << "only received" << skipped << "of" << size << "bytes";
			return false;
		}
		m_lastMessage.clear();
		return true;
	}

	const auto message = m_socket->read(size);
	if (message.size() != size)
	{
		qWarning() << "only received" << message.size() << "of" << size << "bytes";
		return false;
	}

	m_lastMessage = message;

	return true;
}



bool VncClientProtocol::receiveFramebufferUpdateMessage()
{
	const auto available = m_socket->bytesAvailable();
	if (available < FramebufferUpdateHeaderSize || available < m_framebufferUpdateBytesNeeded)
	{
		return false;
	}

	m_framebufferUpdateBytesNeeded = 0;
	m_parseAvailable = available;

	// pixel data is not copied for the parse: only what lies before the last part it reads is peeked
	auto peekSize = qMin(available, qMax(FramebufferUpdatePeekSize, m_framebufferUpdatePeekNeeded));
	for (;;)
	{
		m_parseSkippedBeyondPeek = 0;
		m_parsePeekNeeded = 0;

		auto data = m_socket->peek(peekSize);
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);

		quint16 width = m_framebufferWidth;
		quint16 height = m_framebufferHeight;
		if (parseFramebufferUpdate(buffer, width, height))
		{
			m_framebufferUpdatePeekNeeded = 0;
			if (readMessage(parsePosition(buffer)) == false)
			{
				return false;
			}
			// a parse may run several times over the same bytes: the size counts once the message is read
			m_framebufferWidth = width;
			m_framebufferHeight = height;
			return true;
		}

		// the peek grows strictly up to what is available, so this ends
		if (m_parsePeekNeeded <= peekSize || m_socket->isOpen() == false)
		{
			return false;
		}

		// at least twice as far: an update of many parts costs a few peeks only
		peekSize = qMin(available, qMax(m_parsePeekNeeded, 2 * peekSize));
		m_framebufferUpdatePeekNeeded = peekSize;
	}
}



bool VncClientProtocol::parseFramebufferUpdate(QBuffer& buffer, quint16& width, quint16& height)
{
	char header[FramebufferUpdateHeaderSize];
	if (readBytes(buffer, header, sizeof(header)) == false)
	{
		return false;
	}

	const auto rectCount = int(qFromBigEndian<quint16>(header + 2));
	if (rectCount > MaximumRectCount && rectCount != LastRectTerminatedRectCount)
	{
		qCritical() << "too many rectangles in framebuffer update" << rectCount;
		closeSocket();
		return false;
	}

	for (int i = 0; i < rectCount; ++i)
	{
		char rawRectHeader[RectHeaderSize];
		if (readBytes(buffer, rawRectHeader, sizeof(rawRectHeader)) == false)
		{
			return false;
		}

		rfbFramebufferUpdateRectHeader rectHeader{};
		rectHeader.r.x = qFromBigEndian<quint16>(rawRectHeader);
		rectHeader.r.y = qFromBigEndian<quint16>(rawRectHeader + 2);
		rectHeader.r.w = qFromBigEndian<quint16>(rawRectHeader + 4);
		rectHeader.r.h = qFromBigEndian<quint16>(rawRectHeader + 6);
		rectHeader.encoding = qFromBigEndian<quint32>(rawRectHeader + 8);

		if (rectHeader.encoding == EncodingLastRect)
		{
			break;
		}

		if (rectHeader.encoding == EncodingNewFBSize || rectHeader.encoding == EncodingExtDesktopSize)
		{
			// the rectangle's size is the screen's new size; x and y carry no position
			if (rectHeader.r.w == 0 || rectHeader.r.w > MaximumFramebufferDimension ||
				rectHeader.r.h == 0 || rectHeader.r.h > MaximumFramebufferDimension)
			{
				qCritical() << "invalid resized framebuffer size" << rectHeader.r.w << rectHeader.r.h;
				closeSocket();
				return false;
			}
			width = rectHeader.r.w;
			height = rectHeader.r.h;
		}
		else if (isPseudoEncoding(rectHeader) == false &&
				 (quint32(rectHeader.r.x) + rectHeader.r.w > width || quint32(rectHeader.r.y) + rectHeader.r.h > height))
		{
			qCritical() << "framebuffer update rectangle outside framebuffer"
						<< rectHeader.r.x << rectHeader.r.y << rectHeader.r.w << rectHeader.r.h;
			closeSocket();
			return false;
		}

		if (handleRect(buffer, rectHeader) == false)
		{
			return false;
		}
	}

	return true;
}



bool VncClientProtocol::receiveColourMapEntriesMessage()
{
	const auto header = m_socket->peek(ColourMapEntriesHeaderSize);
	if (header.size() != ColourMapEntriesHeaderSize)
	{
		return false;
	}

	const auto colourCount = qFromBigEndian<quint16>(header.constData() + 4);

	return readMessage(ColourMapEntriesHeaderSize + qint64(colourCount) * ColourMapEntrySize);
}



bool VncClientProtocol::receiveBellMessage()
{
	return readMessage(BellMessageSize);
}



bool VncClientProtocol::receiveServerCutTextMessage()
{
	const auto header = m_socket->peek(ServerCutTextHeaderSize);
	if (header.size() != ServerCutTextHeaderSize)
	{
		return false;
	}

	const auto length = qFromBigEndian<quint32>(header.constData() + 4);
	if (length > MaximumServerCutTextLength)
	{
		qCritical() << "server cut text message too large" << length;
		closeSocket();
		return false;
	}

	return readMessage(ServerCutTextHeaderSize + qint64(length));
}



bool VncClientProtocol::receiveResizeFramebufferMessage()
{
	// peeked: the message is not kept when the owner has passed it on already
	const auto message = m_socket->peek(ResizeFramebufferMessageSize);
	if (message.size() != ResizeFramebufferMessageSize || readMessage(ResizeFramebufferMessageSize) == false)
	{
		return false;
	}

	const auto width = qFromBigEndian<quint16>(message.constData() + 2);
	const auto height = qFromBigEndian<quint16>(message.constData() + 4);
	if (width == 0 || width > MaximumFramebufferDimension || height == 0 || height > MaximumFramebufferDimension)
	{
		qCritical() << "invalid resized framebuffer size" << width << height;
		closeSocket();
		return false;
	}

	m_framebufferWidth = width;
	m_framebufferHeight = height;

	return true;
}



bool VncClientProtocol::receiveXvpMessage()
{
	return readMessage(XvpMessageSize);
}



bool VncClientProtocol::handleRect(QBuffer& buffer, rfbFramebufferUpdateRectHeader header)
{
	const quint64 width = header.r.w;
	const quint64 height = header.r.h;
	const quint64 pixelSize = bytesPerPixel();

	switch (header.encoding)
	{
	case EncodingRaw:
	{
		const auto size = width * height * pixelSize;
		if (size > quint64(MaximumMessageSize))
		{
			qCritical() << "raw rectangle too large" << size;
			closeSocket();
			return false;
		}
		return skipBytes(buffer, size);
	}

	case EncodingCopyRect:
		return skipBytes(buffer, CopyRectDataSize);

	case EncodingRRE:
		return handleRectEncodingRRE(buffer);

	case EncodingCoRRE:
		return handleRectEncodingCoRRE(buffer);

	case EncodingHextile:
		return handleRectEncodingHextile(buffer, header);

	case EncodingZlib:
	case EncodingUltra:
	case EncodingUltraZip:
		return handleRectEncodingZlib(buffer);

	case EncodingTight:
		return handleRectEncodingTight(buffer, header);

	case EncodingZRLE:
	case EncodingZYWRLE:
		return handleRectEncodingZRLE(buffer);

	case EncodingKeyboardLedState:
	case EncodingExtendedKeyEvent:
	case EncodingPointerPos:
	case EncodingLastRect:
	case EncodingNewFBSize:
		return true;

	case EncodingSupportedMessages:
		return skipBytes(buffer, SupportedMessagesDataSize);

	// the width field carries the byte count
	case EncodingSupportedEncodings:
	case EncodingServerIdentity:
		return skipBytes(buffer, width);

	case EncodingExtDesktopSize:
		return handleRectEncodingExtDesktopSize(buffer);

	case EncodingXCursor:
	{
		if (width * height == 0)
		{
			return true;
		}
		const auto size = XCursorColoursSize + 2 * height * ((width + 7) / 8);
		if (size > quint64(MaximumMessageSize))
		{
			qCritical() << "cursor shape too large" << width << height;
			closeSocket();
			return false;
		}
		return skipBytes(buffer, size);
	}

	case EncodingRichCursor:
	{
		if (width * height == 0)
		{
			return true;
		}
		const auto size = width * height * pixelSize + height * ((width + 7) / 8);
		if (size > quint64(MaximumMessageSize))
		{
			qCritical() << "cursor shape too large" << width << height;
			closeSocket();
			return false;
		}
		return skipBytes(buffer, size);
	}

	default:
		break;
	}

	qCritical() << "Unsupported rect encoding" << Qt::hex << header.encoding;
	closeSocket();

	return false;
}



bool VncClientProtocol::handleRectEncodingRRE(QBuffer& buffer)
{
	return skipSubrects(buffer, bytesPerPixel() + 8);
}



bool VncClientProtocol::handleRectEncodingCoRRE(QBuffer& buffer)
{
	return skipSubrects(buffer, bytesPerPixel() + 4);
}



bool VncClientProtocol::handleRectEncodingHextile(QBuffer& buffer, rfbFramebufferUpdateRectHeader header)
{
	const quint64 pixelSize = bytesPerPixel();

	for (int tileY = 0; tileY < header.r.h; tileY += HextileTileSize)
	{
		const quint64 tileHeight = qMin(HextileTileSize, header.r.h - tileY);

		for (int tileX = 0; tileX < header.r.w; tileX += HextileTileSize)
		{
			const quint64 tileWidth = qMin(HextileTileSize, header.r.w - tileX);

			uint8_t subencoding = 0;
			if (readBytes(buffer, &subencoding, 1) == false)
			{
				return false;
			}

			if (subencoding & HextileRaw)
			{
				if (skipBytes(buffer, tileWidth * tileHeight * pixelSize) == false)
				{
					return false;
				}
				continue;
			}

			if ((subencoding & HextileBackgroundSpecified) && skipBytes(buffer, pixelSize) == false)
			{
				return false;
			}

			if ((subencoding & HextileForegroundSpecified) && skipBytes(buffer, pixelSize) == false)
			{
				return false;
			}

			if (subencoding & HextileAnySubrects)
			{
				uint8_t subrectCount = 0;
				if (readBytes(buffer, &subrectCount, 1) == false)
				{
					return false;
				}

				const quint64 subrectSize = (subencoding & HextileSubrectsColoured) ? pixelSize + 2 : 2;
				if (skipBytes(buffer, subrectCount * subrectSize) == false)
				{
					return false;
				}
			}
		}
	}

	return true;
}



bool VncClientProtocol::handleRectEncodingZlib(QBuffer& buffer)
{
	return skipLengthPrefixedData(buffer);
}



bool VncClientProtocol::handleRectEncodingZRLE(QBuffer& buffer)
{
	return skipLengthPrefixedData(buffer);
}



bool VncClientProtocol::handleRectEncodingTight(QBuffer& buffer, rfbFramebufferUpdateRectHeader header)
{
	// a 24-bit true-colour pixel travels as three bytes in this encoding
	const bool compactPixels = m_pixelFormat.bitsPerPixel == 32 && m_pixelFormat.depth == 24 &&
							   m_pixelFormat.redMax == 255 && m_pixelFormat.greenMax == 255 &&
							   m_pixelFormat.blueMax == 255;
	const quint64 tightPixelSize = compactPixels ? 3 : bytesPerPixel();
	quint64 bitsPerPixel = compactPixels ? 24 : m_pixelFormat.bitsPerPixel;

	uint8_t compressionControl = 0;
	if (readBytes(buffer, &compressionControl, 1) == false)
	{
		return false;
	}

	// the low four bits only reset compression streams
	auto kind = uint8_t(compressionControl >> 4);

	bool compressed = true;
	if ((kind & TightNoZlib) == TightNoZlib)
	{
		kind = uint8_t(kind & ~TightNoZlib);
		compressed = false;
	}

	if (kind == TightFill)
	{
		return skipBytes(buffer, tightPixelSize);
	}

	if (kind == TightJpeg)
	{
		quint32 length = 0;
		return readCompactLength(buffer, &length) && skipBytes(buffer, length);
	}

	if (kind > TightJpeg)
	{
		qCritical() << "bad subencoding value received" << int(kind);
		closeSocket();
		return false;
	}

	if (kind & TightExplicitFilter)
	{
		uint8_t filter = 0;
		if (readBytes(buffer, &filter, 1) == false)
		{
			return false;
		}

		switch (filter)
		{
		case TightFilterCopy:
		case TightFilterGradient:
			break;

		case TightFilterPalette:
		{
			uint8_t lastColour = 0;
			if (readBytes(buffer, &lastColour, 1) == false)
			{
				return false;
			}
			if (lastColour == 0)
			{
				qCritical() << "invalid palette size received";
				closeSocket();
				return false;
			}
			const quint64 colourCount = quint64(lastColour) + 1;
			if (skipBytes(buffer, colourCount * tightPixelSize) == false)
			{
				return false;
			}
			bitsPerPixel = colourCount == 2 ? 1 : 8;
			break;
		}

		default:
			qCritical() << "invalid filter ID" << int(filter);
			closeSocket();
			return false;
		}
	}

	const auto dataSize = quint64(header.r.h) * ((quint64(header.r.w) * bitsPerPixel + 7) / 8);
	if (dataSize > quint64(MaximumMessageSize))
	{
		qCritical() << "tight rectangle too large" << header.r.w << header.r.h;
		closeSocket();
		return false;
	}

	if (dataSize < TightMinimumToCompress || compressed == false)
	{
		return skipBytes(buffer, dataSize);
	}

	quint32 length = 0;
	if (readCompactLength(buffer, &length) == false)
	{
		return false;
	}

	if (length == 0)
	{
		qCritical() << "bad compressed length received";
		closeSocket();
		return false;
	}

	return skipBytes(buffer, length);
}



bool VncClientProtocol::handleRectEncodingExtDesktopSize(QBuffer& buffer)
{
	uint8_t screenCount = 0;
	if (peekByte(buffer, &screenCount) == false)
	{
		return false;
	}

	return skipBytes(buffer, ExtDesktopSizeHeaderSize + quint64(screenCount) * ExtDesktopSizeScreenSize);
}



qint64 VncClientProtocol::parsePosition(const QBuffer& buffer) const
{
	return buffer.pos() + m_parseSkippedBeyondPeek;
}



bool VncClientProtocol::needMoreData(const QBuffer& buffer, quint64 count)
{
	// callers bound count by the message limit, so this cannot overflow
	const auto end = qint64(quint64(parsePosition(buffer)) + count);
	if (end <= m_parseAvailable)
	{
		// the device holds the bytes, the peek does not reach them yet
		m_parsePeekNeeded = end;
	}
	else
	{
		m_framebufferUpdateBytesNeeded = end;
	}

	return false;
}



bool VncClientProtocol::peekByte(QBuffer& buffer, uint8_t* byte)
{
	if (m_parseSkippedBeyondPeek > 0 || buffer.bytesAvailable() < 1)
	{
		return needMoreData(buffer, 1);
	}

	return buffer.peek(reinterpret_cast<char*>(byte), 1) == 1;
}



bool VncClientProtocol::readBytes(QBuffer& buffer, void* data, qint64 count)
{
	if (m_parseSkippedBeyondPeek > 0 || buffer.bytesAvailable() < count)
	{
		return needMoreData(buffer, quint64(count));
	}

	return buffer.read(static_cast<char*>(data), count) == count;
}



bool VncClientProtocol::skipBytes(QBuffer& buffer, quint64 count)
{
	if (m_parseSkippedBeyondPeek == 0 && quint64(buffer.bytesAvailable()) >= count)
	{
		return buffer.seek(buffer.pos() + qint64(count));
	}

	// callers bound count by the message limit, so this cannot overflow
	const auto end = quint64(parsePosition(buffer)) + count;
	if (end > quint64(m_parseAvailable))
	{
		m_framebufferUpdateBytesNeeded = qint64(end);
		return false;
	}

	// skipped bytes that were not peeked are only counted; nothing behind them has been looked at yet
	const auto peekedRest = buffer.bytesAvailable();
	buffer.seek(buffer.size());
	m_parseSkippedBeyondPeek += qint64(count) - peekedRest;

	return true;
}



bool VncClientProtocol::skipSubrects(QBuffer& buffer, uint32_t subrectSize)
{
	char countBE[4];
	if (readBytes(buffer, countBE, sizeof(countBE)) == false)
	{
		return false;
	}

	const quint64 subrectCount = qFromBigEndian<quint32>(countBE);
	const auto size = bytesPerPixel() + subrectCount * subrectSize;
	if (size >= quint64(MaximumMessageSize))
	{
		qCritical() << "too many subrectangles" << subrectCount;
		closeSocket();
		return false;
	}

	return skipBytes(buffer, size);
}



bool VncClientProtocol::skipLengthPrefixedData(QBuffer& buffer)
{
	char lengthBE[4];
	if (readBytes(buffer, lengthBE, sizeof(lengthBE)) == false)
	{
		return false;
	}

	const auto length = qFromBigEndian<quint32>(lengthBE);
	if (length >= MaximumMessageSize)
	{
		qCritical() << "compressed rectangle data too large" << length;
		closeSocket();
		return false;
	}

	return skipBytes(buffer, length);
}



bool VncClientProtocol::readCompactLength(QBuffer& buffer, quint32* length)
{
	uint8_t byte = 0;
	if (readBytes(buffer, &byte, 1) == false)
	{
		return false;
	}
	*length = byte & 0x7F;

	if (byte & 0x80)
	{
		if (readBytes(buffer, &byte, 1) == false)
		{
			return false;
		}
		*length |= quint32(byte & 0x7F) << 7;

		if (byte & 0x80)
		{
			if (readBytes(buffer, &byte, 1) == false)
			{
				return false;
			}
			*length |= quint32(byte) << 14;
		}
	}

	return true;
}



bool VncClientProtocol::writeToServer(const QByteArray& data)
{
	if (m_socket->write(data) == data.size())
	{
		return true;
	}

	// a message only partly out leaves the server reading the rest of the stream out of step
	if (TalvoCore::isDebugging())
	{
		qDebug() << "could not write to socket - closing connection";
	}
	closeSocket();

	return false;
}



void VncClientProtocol::closeSocket()
{
	m_framebufferUpdateBytesNeeded = 0;
	m_framebufferUpdatePeekNeeded = 0;
	m_parsePeekNeeded = 0;
	m_socket->close();
}
