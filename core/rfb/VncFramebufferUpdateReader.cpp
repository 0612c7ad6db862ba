// Every length and count of an update is checked against the 64 MiB message limit before anything is
// passed over or read, and sizes built from them are computed in 64 bits. Data the reader refuses ends
// the stream: a relay that waited instead would stall for good.

#include <QDebug>
#include <QIODevice>
#include <QtEndian>

#include <utility>

#include "VncClientProtocol.h"
#include "VncFramebufferUpdateReader.h"

namespace {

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

constexpr qint64 MaximumMessageSize = VncClientProtocol::MaximumMessageSize;
constexpr int FramebufferUpdateHeaderSize = 4;
constexpr int RectHeaderSize = 12;
constexpr int CopyRectDataSize = 4;
constexpr int SupportedMessagesDataSize = 64;
constexpr int ExtDesktopSizeHeaderSize = 4;
constexpr int ExtDesktopSizeScreenSize = 16;
constexpr int XCursorColoursSize = 6;
constexpr int HextileTileSize = 16;
constexpr int RreSubrectGeometrySize = 8;
constexpr int CoRreSubrectGeometrySize = 4;
constexpr int HextileSubrectGeometrySize = 2;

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
constexpr int TightMaximumCompactLengthSize = 3;

quint64 bytesPerPixel(const rfbPixelFormat& format)
{
	return format.bitsPerPixel / 8;
}

}


VncFramebufferUpdateReader::VncFramebufferUpdateReader(QIODevice* socket) :
	m_socket(socket)
{
}



VncFramebufferUpdateReader::Result VncFramebufferUpdateReader::read(const rfbPixelFormat& pixelFormat,
																	quint16 framebufferWidth, quint16 framebufferHeight,
																	bool keep)
{
	if (m_position.step == Step::Idle)
	{
		m_position = {};
		m_position.step = Step::UpdateHeader;
		m_position.width = framebufferWidth;
		m_position.height = framebufferHeight;
		m_position.pixelFormat = pixelFormat;
		m_keep = keep;
		m_taken = 0;
		m_message.clear();
	}

	for (;;)
	{
		if (m_position.step == Step::Done)
		{
			m_position.step = Step::Idle;
			return Result::Complete;
		}

		const auto available = m_socket->bytesAvailable();

		// pixel data beyond the peeked bytes goes straight from the stream, unseen
		if (m_position.step == Step::Skip)
		{
			const auto count = qMin(m_position.skip, available);
			if (take(count) == false)
			{
				return Result::Refused;
			}
			m_position.skip -= count;
			if (m_position.skip > 0)
			{
				return Result::Incomplete;
			}
			m_position.step = m_position.next;
			continue;
		}

		const auto peeked = m_socket->peek(m_peeked, qMin(available, PeekSize));
		Window window(m_peeked, qMax<qint64>(0, peeked), m_taken);

		// each part moves the restore point only once it is complete
		auto position = m_position;
		qint64 parsed = 0;
		StepResult result = StepResult::Advanced;
		while (position.step != Step::Skip && position.step != Step::Done)
		{
			result = step(window, position);
			if (result != StepResult::Advanced)
			{
				break;
			}
			if (position.step == Step::Skip)
			{
				const auto inWindow = qMin(position.skip, window.remaining());
				window.advance(inWindow);
				position.skip -= inWindow;
				if (position.skip == 0)
				{
					position.step = position.next;
				}
			}
			m_position = position;
			parsed = window.position();
		}

		if (take(parsed) == false || result == StepResult::Refused)
		{
			return Result::Refused;
		}

		// a part that lacks bytes waits for them, unless only the peek was too short for it
		if (result == StepResult::NeedData && (parsed == 0 || peeked >= available))
		{
			return Result::Incomplete;
		}
	}
}



QByteArray VncFramebufferUpdateReader::takeMessage()
{
	return std::exchange(m_message, {});
}



void VncFramebufferUpdateReader::reset()
{
	m_position = {};
	m_taken = 0;
	m_message.clear();
}



bool VncFramebufferUpdateReader::isPseudoEncoding(rfbFramebufferUpdateRectHeader header)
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



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::step(Window& window, Position& position) const
{
	switch (position.step)
	{
	case Step::UpdateHeader: return readUpdateHeader(window, position);
	case Step::RectHeader: return readRectHeader(window, position);
	case Step::SubrectCount: return readSubrectCount(window, position);
	case Step::DataLength: return readDataLength(window, position);
	case Step::ScreenCount: return readScreenCount(window, position);
	case Step::HextileTile: return handleRectEncodingHextile(window, position);
	case Step::TightControl: return handleRectEncodingTight(window, position);
	case Step::TightLength: return readTightLength(window, position);

	case Step::RectEnd:
		++position.rectIndex;
		position.step = position.rectIndex < position.rectCount ? Step::RectHeader : Step::Done;
		return StepResult::Advanced;

	case Step::Idle:
	case Step::Skip:
	case Step::Done:
		break;
	}

	// no part is read in these steps
	return StepResult::NeedData;
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::readUpdateHeader(Window& window, Position& position) const
{
	if (window.remaining() < FramebufferUpdateHeaderSize)
	{
		return StepResult::NeedData;
	}

	const auto rectCount = int(qFromBigEndian<quint16>(window.current() + 2));
	if (rectCount > VncClientProtocol::MaximumRectCount && rectCount != VncClientProtocol::LastRectTerminatedRectCount)
	{
		qCritical() << "too many rectangles in framebuffer update" << rectCount;
		return StepResult::Refused;
	}

	window.advance(FramebufferUpdateHeaderSize);
	position.rectCount = rectCount;
	position.rectIndex = 0;
	position.step = rectCount > 0 ? Step::RectHeader : Step::Done;

	return StepResult::Advanced;
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::readRectHeader(Window& window, Position& position) const
{
	if (window.remaining() < RectHeaderSize)
	{
		return StepResult::NeedData;
	}

	const auto* data = window.current();
	rfbFramebufferUpdateRectHeader header{};
	header.r.x = qFromBigEndian<quint16>(data);
	header.r.y = qFromBigEndian<quint16>(data + 2);
	header.r.w = qFromBigEndian<quint16>(data + 4);
	header.r.h = qFromBigEndian<quint16>(data + 6);
	header.encoding = qFromBigEndian<quint32>(data + 8);

	if (header.encoding == EncodingLastRect)
	{
		window.advance(RectHeaderSize);
		position.step = Step::Done;
		return StepResult::Advanced;
	}

	if (header.encoding == EncodingNewFBSize || header.encoding == EncodingExtDesktopSize)
	{
		// the rectangle's size is the screen's new size; x and y carry no position
		if (header.r.w == 0 || header.r.w > VncClientProtocol::MaximumFramebufferDimension ||
			header.r.h == 0 || header.r.h > VncClientProtocol::MaximumFramebufferDimension)
		{
			qCritical() << "invalid resized framebuffer size" << header.r.w << header.r.h;
			return StepResult::Refused;
		}
		position.width = header.r.w;
		position.height = header.r.h;
	}
	else if (isPseudoEncoding(header) == false &&
			 (quint32(header.r.x) + header.r.w > position.width || quint32(header.r.y) + header.r.h > position.height))
	{
		qCritical() << "framebuffer update rectangle outside framebuffer"
					<< header.r.x << header.r.y << header.r.w << header.r.h;
		return StepResult::Refused;
	}

	window.advance(RectHeaderSize);
	position.rect = header;

	return handleRect(window, position);
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::handleRect(Window& window, Position& position) const
{
	const quint64 width = position.rect.r.w;
	const quint64 height = position.rect.r.h;
	const auto pixelSize = bytesPerPixel(position.pixelFormat);

	switch (position.rect.encoding)
	{
	case EncodingRaw:
	{
		const auto size = width * height * pixelSize;
		if (size > quint64(MaximumMessageSize))
		{
			qCritical() << "raw rectangle too large" << size;
			return StepResult::Refused;
		}
		return pass(window, position, size, Step::RectEnd);
	}

	case EncodingCopyRect:
		return pass(window, position, CopyRectDataSize, Step::RectEnd);

	case EncodingRRE:
	case EncodingCoRRE:
		position.step = Step::SubrectCount;
		return StepResult::Advanced;

	case EncodingHextile:
		position.tileX = 0;
		position.tileY = 0;
		position.step = width > 0 && height > 0 ? Step::HextileTile : Step::RectEnd;
		return StepResult::Advanced;

	case EncodingZlib:
	case EncodingUltra:
	case EncodingUltraZip:
	case EncodingZRLE:
	case EncodingZYWRLE:
		position.step = Step::DataLength;
		return StepResult::Advanced;

	case EncodingTight:
		position.step = Step::TightControl;
		return StepResult::Advanced;

	case EncodingKeyboardLedState:
	case EncodingExtendedKeyEvent:
	case EncodingPointerPos:
	case EncodingNewFBSize:
		position.step = Step::RectEnd;
		return StepResult::Advanced;

	case EncodingSupportedMessages:
		return pass(window, position, SupportedMessagesDataSize, Step::RectEnd);

	// the width field carries the byte count
	case EncodingSupportedEncodings:
	case EncodingServerIdentity:
		return pass(window, position, width, Step::RectEnd);

	case EncodingExtDesktopSize:
		position.step = Step::ScreenCount;
		return StepResult::Advanced;

	case EncodingXCursor:
	{
		if (width * height == 0)
		{
			position.step = Step::RectEnd;
			return StepResult::Advanced;
		}
		const auto size = XCursorColoursSize + 2 * height * ((width + 7) / 8);
		if (size > quint64(MaximumMessageSize))
		{
			qCritical() << "cursor shape too large" << width << height;
			return StepResult::Refused;
		}
		return pass(window, position, size, Step::RectEnd);
	}

	case EncodingRichCursor:
	{
		if (width * height == 0)
		{
			position.step = Step::RectEnd;
			return StepResult::Advanced;
		}
		const auto size = width * height * pixelSize + height * ((width + 7) / 8);
		if (size > quint64(MaximumMessageSize))
		{
			qCritical() << "cursor shape too large" << width << height;
			return StepResult::Refused;
		}
		return pass(window, position, size, Step::RectEnd);
	}

	default:
		break;
	}

	qCritical() << "Unsupported rect encoding" << Qt::hex << position.rect.encoding;

	return StepResult::Refused;
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::readSubrectCount(Window& window, Position& position) const
{
	if (window.remaining() < 4)
	{
		return StepResult::NeedData;
	}

	const quint64 subrectCount = qFromBigEndian<quint32>(window.current());
	const auto pixelSize = bytesPerPixel(position.pixelFormat);
	const auto geometrySize = position.rect.encoding == EncodingRRE ? RreSubrectGeometrySize : CoRreSubrectGeometrySize;
	const auto size = pixelSize + subrectCount * (pixelSize + geometrySize);
	if (size >= quint64(MaximumMessageSize))
	{
		qCritical() << "too many subrectangles" << subrectCount;
		return StepResult::Refused;
	}

	window.advance(4);

	return pass(window, position, size, Step::RectEnd);
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::readDataLength(Window& window, Position& position) const
{
	if (window.remaining() < 4)
	{
		return StepResult::NeedData;
	}

	const auto length = qFromBigEndian<quint32>(window.current());
	if (length >= MaximumMessageSize)
	{
		qCritical() << "compressed rectangle data too large" << length;
		return StepResult::Refused;
	}

	window.advance(4);

	return pass(window, position, length, Step::RectEnd);
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::readScreenCount(Window& window, Position& position) const
{
	if (window.remaining() < 1)
	{
		return StepResult::NeedData;
	}

	// the count byte belongs to the data that follows
	const quint64 screenCount = *window.current();

	return pass(window, position, ExtDesktopSizeHeaderSize + screenCount * ExtDesktopSizeScreenSize, Step::RectEnd);
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::handleRectEncodingHextile(Window& window, Position& position) const
{
	const quint64 pixelSize = bytesPerPixel(position.pixelFormat);
	const quint64 tileWidth = qMin(HextileTileSize, position.rect.r.w - position.tileX);
	const quint64 tileHeight = qMin(HextileTileSize, position.rect.r.h - position.tileY);

	if (window.remaining() < 1)
	{
		return StepResult::NeedData;
	}

	const auto subencoding = *window.current();
	quint64 headerSize = 1;
	quint64 dataSize = 0;
	if (subencoding & HextileRaw)
	{
		// the other bits are not looked at
		dataSize = tileWidth * tileHeight * pixelSize;
	}
	else
	{
		if (subencoding & HextileBackgroundSpecified)
		{
			headerSize += pixelSize;
		}
		if (subencoding & HextileForegroundSpecified)
		{
			headerSize += pixelSize;
		}
		if (subencoding & HextileAnySubrects)
		{
			// the subrectangle count closes the tile's header
			if (quint64(window.remaining()) < headerSize + 1)
			{
				return StepResult::NeedData;
			}
			const quint64 subrectCount = window.current()[headerSize];
			headerSize += 1;
			dataSize = subrectCount * ((subencoding & HextileSubrectsColoured) ? pixelSize + HextileSubrectGeometrySize
																			  : HextileSubrectGeometrySize);
		}
	}

	// the tile's colours are passed over with its subrectangles
	window.advance(1);
	dataSize += headerSize - 1;

	position.tileX += HextileTileSize;
	if (position.tileX >= position.rect.r.w)
	{
		position.tileX = 0;
		position.tileY += HextileTileSize;
	}

	return pass(window, position, dataSize, position.tileY < position.rect.r.h ? Step::HextileTile : Step::RectEnd);
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::handleRectEncodingTight(Window& window, Position& position) const
{
	const auto& format = position.pixelFormat;

	// a 24-bit true-colour pixel travels as three bytes in this encoding
	const bool compactPixels = format.bitsPerPixel == 32 && format.depth == 24 &&
							   format.redMax == 255 && format.greenMax == 255 && format.blueMax == 255;
	const quint64 tightPixelSize = compactPixels ? 3 : bytesPerPixel(format);
	quint64 bitsPerPixel = compactPixels ? 24 : format.bitsPerPixel;

	// control byte, filter id and palette size are one part: none of them is taken without the others
	const auto* header = window.current();
	const auto headerAvailable = window.remaining();
	qint64 headerSize = 1;
	if (headerAvailable < headerSize)
	{
		return StepResult::NeedData;
	}

	// the low four bits only reset compression streams
	auto kind = uint8_t(header[0] >> 4);

	bool compressed = true;
	if ((kind & TightNoZlib) == TightNoZlib)
	{
		kind = uint8_t(kind & ~TightNoZlib);
		compressed = false;
	}

	if (kind == TightFill)
	{
		window.advance(headerSize);
		return pass(window, position, tightPixelSize, Step::RectEnd);
	}

	if (kind == TightJpeg)
	{
		window.advance(headerSize);
		position.tightJpeg = true;
		position.step = Step::TightLength;
		return StepResult::Advanced;
	}

	if (kind > TightJpeg)
	{
		qCritical() << "bad subencoding value received" << int(kind);
		return StepResult::Refused;
	}

	quint64 paletteSize = 0;
	if (kind & TightExplicitFilter)
	{
		if (headerAvailable < headerSize + 1)
		{
			return StepResult::NeedData;
		}
		const auto filter = header[headerSize++];

		switch (filter)
		{
		case TightFilterCopy:
		case TightFilterGradient:
			break;

		case TightFilterPalette:
		{
			if (headerAvailable < headerSize + 1)
			{
				return StepResult::NeedData;
			}
			const auto lastColour = header[headerSize++];
			if (lastColour == 0)
			{
				qCritical() << "invalid palette size received";
				return StepResult::Refused;
			}
			const quint64 colourCount = quint64(lastColour) + 1;
			paletteSize = colourCount * tightPixelSize;
			bitsPerPixel = colourCount == 2 ? 1 : 8;
			break;
		}

		default:
			qCritical() << "invalid filter ID" << int(filter);
			return StepResult::Refused;
		}
	}

	const auto dataSize = quint64(position.rect.r.h) * ((quint64(position.rect.r.w) * bitsPerPixel + 7) / 8);
	if (dataSize > quint64(MaximumMessageSize))
	{
		qCritical() << "tight rectangle too large" << position.rect.r.w << position.rect.r.h;
		return StepResult::Refused;
	}

	window.advance(headerSize);

	if (dataSize < TightMinimumToCompress || compressed == false)
	{
		return pass(window, position, paletteSize + dataSize, Step::RectEnd);
	}

	position.tightJpeg = false;

	return pass(window, position, paletteSize, Step::TightLength);
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::readTightLength(Window& window, Position& position) const
{
	// one to three bytes: seven bits each of the first two while the high bit says more follow, all of the third
	const auto* data = window.current();
	const auto available = window.remaining();
	quint32 length = 0;
	qint64 size = 0;
	for (;;)
	{
		if (available <= size)
		{
			return StepResult::NeedData;
		}
		const auto byte = data[size];
		if (size == TightMaximumCompactLengthSize - 1)
		{
			length |= quint32(byte) << (7 * size);
			++size;
			break;
		}
		length |= quint32(byte & 0x7F) << (7 * size);
		++size;
		if ((byte & 0x80) == 0)
		{
			break;
		}
	}

	if (length == 0 && position.tightJpeg == false)
	{
		qCritical() << "bad compressed length received";
		return StepResult::Refused;
	}

	window.advance(size);

	return pass(window, position, length, Step::RectEnd);
}



VncFramebufferUpdateReader::StepResult VncFramebufferUpdateReader::pass(const Window& window, Position& position,
																		quint64 count, Step next) const
{
	// callers bound count by the message limit, so this cannot overflow
	const auto end = quint64(window.messageOffset()) + count;
	if (end > quint64(MaximumMessageSize))
	{
		qCritical() << "invalid RFB message size" << end;
		return StepResult::Refused;
	}

	position.skip = qint64(count);
	position.next = next;
	position.step = count > 0 ? Step::Skip : next;

	return StepResult::Advanced;
}



bool VncFramebufferUpdateReader::take(qint64 count)
{
	if (count <= 0)
	{
		return true;
	}

	qint64 taken = 0;
	if (m_keep)
	{
		// grown by halves at least, so that an update of many parts is not copied again for each
		const auto size = m_message.size();
		if (size + count > m_message.capacity())
		{
			m_message.reserve(qMax(size + count, size + size / 2));
		}
		m_message.resize(size + count);
		taken = qMax<qint64>(0, m_socket->read(m_message.data() + size, count));
		m_message.resize(size + taken);
	}
	else
	{
		taken = m_socket->skip(count);
	}

	if (taken != count)
	{
		qWarning() << "only received" << taken << "of" << count << "bytes";
		return false;
	}

	m_taken += count;

	return true;
}
