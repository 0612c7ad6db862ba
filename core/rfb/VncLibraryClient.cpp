#include <QAtomicInt>
#include <QtDebug>

#include <climits>
#include <cstdarg>
#include <cstdlib>

#include <rfb/rfbclient.h>

#include "NativeSocket.h"
#include "TalvoCore.h"
#include "VncLibraryClient.h"

#ifdef LIBVNCSERVER_HAVE_LIBJPEG
// the client library's own TurboJPEG wrapper, whose decoder handle its cleanup does not free
extern "C" int tjDestroy(void* handle);
#endif


namespace {

QAtomicInt s_loggingInitialized{0};

void* tagPointer(int tag)
{
	return reinterpret_cast<void*>(intptr_t(tag));
}

// The library takes whole seconds and reads 0 as "no time-out at all".
unsigned int librarySeconds(int milliseconds)
{
	return unsigned(qMax(milliseconds, VncConnectionConfiguration::MinimumLibraryTimeout) / 1000);
}

}


rfbClient* VncLibraryClient::create(int connectTimeout, int readTimeout, const QList<uint32_t>& securityTypes)
{
	auto* client = rfbGetClient(8, 3, BytesPerPixel);
	client->canHandleNewFBSize = TRUE;
	// the library's default asks for a password on the terminal
	client->GetPassword = [](rfbClient*) -> char* {
		qWarning() << "server asks for a VNC password, which this connection does not have";
		return nullptr;
	};
	client->connectTimeout = librarySeconds(connectTimeout);
	client->readTimeout = librarySeconds(readTimeout);

	if (securityTypes.isEmpty() == false)
	{
		SetClientAuthSchemes(client, securityTypes.constData(), int(securityTypes.size()));
	}

	return client;
}



void VncLibraryClient::destroy(rfbClient* client)
{
	// the framebuffer belongs to our image; the cursor buffers the library would leak
	client->frameBuffer = nullptr;
	::free(client->rcSource);
	::free(client->rcMask);
	client->rcSource = nullptr;
	client->rcMask = nullptr;
#ifdef LIBVNCSERVER_HAVE_LIBJPEG
	// nor the Tight decoder's JPEG handle, made at the first JPEG rectangle
	if (client->tjhnd != nullptr)
	{
		tjDestroy(client->tjhnd);
		client->tjhnd = nullptr;
	}
#endif
	rfbClientCleanup(client);
}



void VncLibraryClient::setPixelFormat(rfbClient* client)
{
	client->format.trueColour = TRUE;
	client->format.redShift = 16;
	client->format.greenShift = 8;
	client->format.blueShift = 0;
	client->format.redMax = 0xff;
	client->format.greenMax = 0xff;
	client->format.blueMax = 0xff;

	client->appData.useBGR233 = 0;
}



void VncLibraryClient::setEncodings(rfbClient* client, Quality quality, bool remoteCursor)
{
	static const char* const losslessEncodings = "zrle ultra copyrect hextile zlib corre rre raw";
	static const char* const lossyEncodings = "tight zywrle zrle ultra";

	auto& appData = client->appData;
	appData.useRemoteCursor = remoteCursor ? TRUE : FALSE;

	switch (quality)
	{
	case Quality::Highest:
		appData.encodingsString = losslessEncodings;
		appData.compressLevel = 1;
		appData.qualityLevel = 9;
		appData.enableJPEG = FALSE;
		return;
	case Quality::High:
		appData.qualityLevel = 7;
		break;
	case Quality::Medium:
		appData.qualityLevel = 5;
		break;
	case Quality::Low:
		appData.qualityLevel = 3;
		break;
	case Quality::Lowest:
		appData.qualityLevel = 0;
		break;
	default:
		appData.qualityLevel = 5;
		break;
	}

	appData.encodingsString = lossyEncodings;
	appData.compressLevel = 9;
	appData.enableJPEG = TRUE;
}



void VncLibraryClient::sendEncodings(rfbClient* client)
{
	SetFormatAndEncodings(client);
}



void VncLibraryClient::requestFullUpdate(rfbClient* client)
{
	SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
}



void VncLibraryClient::requestIncrementalUpdate(rfbClient* client)
{
	SendIncrementalFramebufferUpdateRequest(client);
}



QImage VncLibraryClient::cursorShape(rfbClient* client, int width, int height, int bytesPerPixel)
{
	if (bytesPerPixel != BytesPerPixel)
	{
		qWarning() << "bytes per pixel != 4";
		return {};
	}

	if (client->rcSource == nullptr || client->rcMask == nullptr || width <= 0 || height <= 0)
	{
		return {};
	}

	auto shape = QImage(client->rcSource, width, height, width * BytesPerPixel, QImage::Format_RGB32)
					 .convertToFormat(QImage::Format_ARGB32);

	for (int y = 0; y < height; ++y)
	{
		auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
		const auto* mask = client->rcMask + qint64(y) * width;
		for (int x = 0; x < width; ++x)
		{
			if (mask[x] == 0)
			{
				line[x] = 0;
			}
		}
	}

	return shape;
}



void* VncLibraryClient::clientData(rfbClient* client, int tag)
{
	if (client == nullptr)
	{
		return nullptr;
	}

	return rfbClientGetClientData(client, tagPointer(tag));
}



void VncLibraryClient::setClientData(rfbClient* client, int tag, void* data)
{
	rfbClientSetClientData(client, tagPointer(tag), data);
}



qint64 VncLibraryClient::dispatch(char* buffer, qint64 bytes, SocketDevice::SocketOperation operation, void* user)
{
	auto* client = static_cast<rfbClient*>(user);
	if (client == nullptr || buffer == nullptr || bytes <= 0 || bytes > INT_MAX)
	{
		return 0;
	}

	switch (operation)
	{
	case SocketDevice::SocketOperation::Read:
		return ReadFromRFBServer(client, buffer, unsigned(bytes)) ? bytes : 0;
	case SocketDevice::SocketOperation::Write:
		return WriteToRFBServer(client, buffer, unsigned(bytes)) ? bytes : 0;
	}

	return 0;
}



void VncLibraryClient::dropConnection(rfbClient* client)
{
	// the library would go on reading (up to its read time-out) or writing into a stream that is out
	// of step; this makes its next read or write fail at once, and the thread then connects anew
	NativeSocket::shutdown(client->sock);
}



void VncLibraryClient::initLogging()
{
	if (s_loggingInitialized.testAndSetOrdered(0, 1))
	{
		const auto debug = TalvoCore::isDebugging();
		rfbClientLog = debug ? logDebug : logNone;
		rfbClientErr = debug ? logDebug : logNone;
	}
}



void VncLibraryClient::logDebug(const char* format, ...)
{
	char message[LogBufferSize] = {};

	va_list arguments;
	va_start(arguments, format);
	vsnprintf(message, sizeof(message) - 1, format, arguments);
	va_end(arguments);

	if (TalvoCore::instance() != nullptr && TalvoCore::isDebugging())
	{
		qDebug() << QString::fromUtf8(message).trimmed();
	}
}



void VncLibraryClient::logNone(const char* format, ...)
{
	Q_UNUSED(format)
}
