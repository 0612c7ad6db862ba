// RFB client engine towards a VNC server: the set-up, then each server message as whole raw bytes for relaying.
#pragma once

#include <QByteArray>
#include <QList>

#include <rfb/rfbproto.h>

#include "crypto/Crypto.h"

class QBuffer;
class QIODevice;

class TALVO_CORE_EXPORT VncClientProtocol
{
public:
	enum class State {
		Disconnected,
		Protocol,
		SecurityTypes,
		SecurityChallenge,
		SecurityResult,
		FramebufferInit,
		Running
	};

	static constexpr int ProtocolVersionSize = 12;
	static constexpr int MaximumEncodingCount = 64;
	static constexpr qint64 MaximumMessageSize = 0x4000000;
	static constexpr quint32 MaximumServerCutTextLength = 0x3FFFFF8;
	static constexpr int MaximumRectCount = 16384;
	// announced by servers that end the update with a LastRect rectangle instead
	static constexpr int LastRectTerminatedRectCount = 65535;
	static constexpr int MaximumFramebufferDimension = 16384;
	static constexpr quint32 MaximumDesktopNameLength = 255;
	static constexpr int ServerInitHeaderSize = 24;
	static constexpr int SecurityChallengeSize = 16;
	// What a framebuffer update is first parsed from; rectangle data past it is only counted, and
	// the parse looks further only where a later part must be read.
	static constexpr qint64 FramebufferUpdatePeekSize = 1024;

	VncClientProtocol(QIODevice* socket, const Crypto::SecureArray& vncPassword);

	VncClientProtocol(const VncClientProtocol&) = delete;
	VncClientProtocol& operator=(const VncClientProtocol&) = delete;

	void reset();
	void start();
	bool read();

	State state() const
	{
		return m_state;
	}

	const QByteArray& serverInitMessage() const
	{
		return m_serverInitMessage;
	}

	// Maxima in host byte order.
	void setPixelFormat(rfbPixelFormat pixelFormat);

	const rfbPixelFormat& pixelFormat() const
	{
		return m_pixelFormat;
	}

	bool sendPixelFormat();

	void setEncodings(const QList<uint32_t>& encodings)
	{
		m_encodings = encodings;
	}

	bool sendEncodings();

	void requestFramebufferUpdate(bool incremental);

	// One complete server message into lastMessage(); false while incomplete or on an error,
	// which closes the socket.
	bool receiveMessage();

	const QByteArray& lastMessage() const
	{
		return m_lastMessage;
	}

	// An owner that has passed the bytes on already needs only the message boundaries: the
	// messages are then checked and taken from the socket without a copy, lastMessage() stays empty.
	void setLastMessageKept(bool kept)
	{
		m_lastMessageKept = kept;
	}

	quint16 framebufferWidth() const
	{
		return m_framebufferWidth;
	}

	quint16 framebufferHeight() const
	{
		return m_framebufferHeight;
	}

	static bool isPseudoEncoding(rfbFramebufferUpdateRectHeader header);

	bool readProtocol();
	bool receiveSecurityTypes();
	bool receiveSecurityChallenge();
	bool receiveSecurityResult();
	bool receiveServerInitMessage();

	bool readMessage(qint64 size);

	bool receiveFramebufferUpdateMessage();
	bool receiveColourMapEntriesMessage();
	bool receiveBellMessage();
	bool receiveServerCutTextMessage();
	bool receiveResizeFramebufferMessage();
	bool receiveXvpMessage();

	bool handleRect(QBuffer& buffer, rfbFramebufferUpdateRectHeader header);
	bool handleRectEncodingRRE(QBuffer& buffer);
	bool handleRectEncodingCoRRE(QBuffer& buffer);
	bool handleRectEncodingHextile(QBuffer& buffer, rfbFramebufferUpdateRectHeader header);
	bool handleRectEncodingZlib(QBuffer& buffer);
	bool handleRectEncodingZRLE(QBuffer& buffer);
	bool handleRectEncodingTight(QBuffer& buffer, rfbFramebufferUpdateRectHeader header);
	bool handleRectEncodingExtDesktopSize(QBuffer& buffer);

private:
	uint32_t bytesPerPixel() const
	{
		return m_pixelFormat.bitsPerPixel / 8;
	}

	// width and height start as the stored size and follow the size-change rectangles of the update
	bool parseFramebufferUpdate(QBuffer& buffer, quint16& width, quint16& height);
	qint64 parsePosition(const QBuffer& buffer) const;
	bool needMoreData(const QBuffer& buffer, quint64 count);
	bool peekByte(QBuffer& buffer, uint8_t* byte);
	bool readBytes(QBuffer& buffer, void* data, qint64 count);
	bool skipBytes(QBuffer& buffer, quint64 count);
	bool skipSubrects(QBuffer& buffer, uint32_t subrectSize);
	bool skipLengthPrefixedData(QBuffer& buffer);
	bool readCompactLength(QBuffer& buffer, quint32* length);

	// A write that did not take all of it closes the connection; gives whether it did.
	bool writeToServer(const QByteArray& data);
	void closeSocket();

	QIODevice* m_socket;
	State m_state{State::Disconnected};
	Crypto::SecureArray m_vncPassword;
	QByteArray m_serverInitMessage;
	rfbPixelFormat m_pixelFormat{};
	QList<uint32_t> m_encodings;
	quint16 m_framebufferWidth{0};
	quint16 m_framebufferHeight{0};
	QByteArray m_lastMessage;

	// How many bytes the framebuffer update being received needs at least, learnt from the last
	// parse that ran out of data; a large update arriving in pieces is not re-parsed for each piece.
	qint64 m_framebufferUpdateBytesNeeded{0};
	// How far the update being received has to be peeked, learnt likewise.
	qint64 m_framebufferUpdatePeekNeeded{0};

	// State of one parse: the bytes the device held, those counted past the peeked ones, and how far
	// it must peek to read a later part.
	qint64 m_parseAvailable{0};
	qint64 m_parseSkippedBeyondPeek{0};
	qint64 m_parsePeekNeeded{0};

	bool m_lastMessageKept{true};

};
