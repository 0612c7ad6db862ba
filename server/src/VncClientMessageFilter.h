// Checks the RFB client messages of a console before they are relayed to the VNC server.
#pragma once

#include <QMap>

#include <rfb/rfbproto.h>

class QIODevice;

class VncClientMessageFilter
{
public:
	enum class Verdict {
		Incomplete,
		Forward,
		InvalidPixelFormat,
		TooManyEncodings,
		UnknownType
	};

	struct Result
	{
		Verdict verdict{Verdict::Incomplete};
		int type{-1};
		// whole message, type byte included
		qint64 size{0};
		// set for an accepted SetPixelFormat; maxima in host byte order
		rfbPixelFormat pixelFormat{};
	};

	static constexpr int MaximumEncodingCount = 64;
	static constexpr qint64 SetPixelFormatSize = 20;
	static constexpr qint64 SetEncodingsHeaderSize = 4;
	static constexpr qint64 EncodingSize = 4;
	static constexpr int PixelFormatOffset = 4;

	// Looks at the next message in the device without taking anything out of it.
	static Result inspect(QIODevice* device);

	// Messages passed on by their fixed size alone.
	static const QMap<int, qint64>& fixedMessageSizes();

};
