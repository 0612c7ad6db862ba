// Every length and count in a server message is checked against the 64 MiB message limit before
// anything is skipped or read, and sizes built from them are computed in 64 bits. Data the engine
// refuses closes the connection: a relay that waited instead would stall for good.

#include <QIODevice>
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

enum ClientMessageType : uint8_t {
	SetPixelFormat = 0,
	SetEncodings = 2,
	FramebufferUpdateRequest = 3
};

enum SecurityType : uint8_t {
	SecurityTypeNone = 1,
	SecurityTypeVncAuth = 2
};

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
	m_vncPassword(vncPassword),
	m_framebufferUpdateReader(socket)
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
	m_framebufferUpdateReader.reset();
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
	// an update begun keeps the format it began in
	m_pixelFormat = pixelFormat;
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

	// the rest of an update begun has no type byte
	if (m_framebufferUpdateReader.isReading())
	{
		return receiveFramebufferUpdateMessage();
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
	switch (m_framebufferUpdateReader.read(m_pixelFormat, m_framebufferWidth, m_framebufferHeight, m_lastMessageKept))
	{
	case VncFramebufferUpdateReader::Result::Incomplete:
		return false;

	case VncFramebufferUpdateReader::Result::Refused:
		closeSocket();
		return false;

	case VncFramebufferUpdateReader::Result::Complete:
		break;
	}

	m_framebufferWidth = m_framebufferUpdateReader.framebufferWidth();
	m_framebufferHeight = m_framebufferUpdateReader.framebufferHeight();
	m_lastMessage = m_framebufferUpdateReader.takeMessage();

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
	m_framebufferUpdateReader.reset();
	m_socket->close();
}
