// RFB client engine towards a VNC server: the set-up, then each server message as whole raw bytes for relaying.
#pragma once

#include <QByteArray>
#include <QList>

#include <rfb/rfbproto.h>

#include "VncFramebufferUpdateReader.h"
#include "crypto/Crypto.h"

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
	// which closes the socket. A framebuffer update is taken from the socket part by part as it
	// arrives; the other messages are taken once they are complete.
	bool receiveMessage();

	// Whether no server message has been partly taken from the socket, so that the next byte is a
	// message's first.
	bool isAtMessageBoundary() const
	{
		return m_framebufferUpdateReader.isReading() == false;
	}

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

	static bool isPseudoEncoding(rfbFramebufferUpdateRectHeader header)
	{
		return VncFramebufferUpdateReader::isPseudoEncoding(header);
	}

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

private:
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
	VncFramebufferUpdateReader m_framebufferUpdateReader;
	bool m_lastMessageKept{true};

};
