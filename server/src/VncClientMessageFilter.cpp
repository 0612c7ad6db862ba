#include <QIODevice>
#include <QtEndian>

#include "VncClientMessageFilter.h"


VncClientMessageFilter::Result VncClientMessageFilter::inspect(QIODevice* device)
{
	Result result;

	char type = 0;
	if (device->peek(&type, 1) != 1)
	{
		return result;
	}
	result.type = quint8(type);

	switch (result.type)
	{
	case rfbSetPixelFormat:
	{
		const auto message = device->peek(SetPixelFormatSize);
		if (message.size() < SetPixelFormatSize)
		{
			return result;
		}

		const auto* data = reinterpret_cast<const uchar*>(message.constData()) + PixelFormatOffset;
		rfbPixelFormat format{};
		format.bitsPerPixel = data[0];
		format.depth = data[1];
		format.bigEndian = data[2];
		format.trueColour = data[3];
		format.redMax = qFromBigEndian<quint16>(data + 4);
		format.greenMax = qFromBigEndian<quint16>(data + 6);
		format.blueMax = qFromBigEndian<quint16>(data + 8);
		format.redShift = data[10];
		format.greenShift = data[11];
		format.blueShift = data[12];
		format.pad1 = data[13];
		format.pad2 = qFromBigEndian<quint16>(data + 14);
		result.pixelFormat = format;

		const auto bitsPerPixel = format.bitsPerPixel;
		if ((bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32) || format.depth > bitsPerPixel)
		{
			result.verdict = Verdict::InvalidPixelFormat;
			return result;
		}

		result.size = SetPixelFormatSize;
		result.verdict = Verdict::Forward;
		return result;
	}

	case rfbSetEncodings:
	{
		const auto header = device->peek(SetEncodingsHeaderSize);
		if (header.size() < SetEncodingsHeaderSize)
		{
			return result;
		}

		const auto count = qFromBigEndian<quint16>(header.constData() + 2);
		if (count > MaximumEncodingCount)
		{
			result.size = count;
			result.verdict = Verdict::TooManyEncodings;
			return result;
		}

		result.size = SetEncodingsHeaderSize + EncodingSize * qint64(count);
		result.verdict = Verdict::Forward;
		return result;
	}

	default:
		break;
	}

	const auto size = fixedMessageSizes().value(result.type, 0);
	if (size <= 0)
	{
		result.verdict = Verdict::UnknownType;
		return result;
	}

	result.size = size;
	result.verdict = Verdict::Forward;
	return result;
}



const QMap<int, qint64>& VncClientMessageFilter::fixedMessageSizes()
{
	static const QMap<int, qint64> sizes{
		{ rfbFramebufferUpdateRequest, sz_rfbFramebufferUpdateRequestMsg },
		{ rfbKeyEvent, sz_rfbKeyEventMsg },
		{ rfbPointerEvent, sz_rfbPointerEventMsg },
		{ rfbXvp, sz_rfbXvpMsg }
	};

	return sizes;
}
