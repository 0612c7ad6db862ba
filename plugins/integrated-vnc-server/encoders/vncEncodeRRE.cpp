#include "vncEncodeRRE.h"

namespace {
constexpr char EncodeRectSignature[] = "UINT vncEncodeRRE::EncodeRect(BYTE*, BYTE*, const rfb::Rect&)";
}

uint64_t vncEncodeRRE::OutputBufferSize(uint32_t w, uint32_t h)
{
	// the description may pass the raw form by 4 bytes
	return vncEncoder::OutputBufferSize(w, h) + (vncRREArea::FixedSize - RectHeaderSize);
}

uint32_t vncEncodeRRE::EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	if (!isInsideScreen(rect, EncodeRectSignature) ||
		!fitsDestination(vncRREArea::worstCase(uint64_t(rect.area()) * clientBytesPerPixel()), destSize, rect,
			EncodeRectSignature)) {
		return 0;
	}
	return m_area.encode(*this, source, dest, destSize, rect, EncodingRRE, false, monitorOffsetX, monitorOffsetY);
}
