// A connection thread's calls into the VNC client library: a client with our settings, its pixel format and
// encodings, update requests, cursor shapes, freeing what the library leaves behind, and its log lines.
#pragma once

#include <QImage>
#include <QList>

#include "SocketDevice.h"
#include "VncConnectionConfiguration.h"

typedef struct _rfbClient rfbClient;

class TALVO_CORE_EXPORT VncLibraryClient
{
public:
	using Quality = VncConnectionConfiguration::Quality;

	static constexpr int BytesPerPixel = 4;
	static constexpr int LogBufferSize = 256;

	// A client of 32-bit pixels that never asks for a password on the terminal, with the time-outs in
	// milliseconds and the security types it accepts (empty: the library's own choice).
	static rfbClient* create(int connectTimeout, int readTimeout, const QList<uint32_t>& securityTypes);
	// Also what the library leaves to its user: the cursor buffers and the JPEG decoder. The framebuffer
	// is not the library's but ours.
	static void destroy(rfbClient* client);

	static void setPixelFormat(rfbClient* client);
	// Takes effect with the library's next SetFormatAndEncodings.
	static void setEncodings(rfbClient* client, Quality quality, bool remoteCursor);
	static void sendEncodings(rfbClient* client);
	static void requestFullUpdate(rfbClient* client);
	static void requestIncrementalUpdate(rfbClient* client);

	// The shape the library received, its transparent pixels masked out; null when there is none to show.
	static QImage cursorShape(rfbClient* client, int width, int height, int bytesPerPixel);

	static void* clientData(rfbClient* client, int tag);
	static void setClientData(rfbClient* client, int tag, void* data);

	static qint64 dispatch(char* buffer, qint64 bytes, SocketDevice::SocketOperation operation, void* user);

	// Makes the client's next read or write fail at once.
	static void dropConnection(rfbClient* client);

	// Routes the library's log lines into ours, once per process: debug lines while the core debugs.
	static void initLogging();

private:
	static void logDebug(const char* format, ...);
	static void logNone(const char* format, ...);

};
