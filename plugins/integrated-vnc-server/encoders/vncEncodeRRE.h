// The RFB RRE encoding: the rectangle as a background colour plus solid sub-rectangles.
#pragma once

#include "vncEncoder.h"
#include "vncRREArea.h"

class vncEncodeRRE : public vncEncoder
{
public:
	static constexpr int32_t EncodingRRE = 2;

	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	uint32_t EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect) override;

private:
	vncRREArea m_area;
};
