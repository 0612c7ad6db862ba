// The wire test's plain RFB client for the encodings LibVNCClient does not decode: kept apart from the
// test's LibVNCClient code, since both name the RFB records alike.
#pragma once

#include "IvncTestFrames.h"

#include <QString>

#include <vector>

struct IvncWireFormat
{
	int bitsPerPixel;
	int depth;
	int redMax, greenMax, blueMax;
	int redShift, greenShift, blueShift;
};

// Connects to the sender, asks for the encoding (level 6, quality 9, LastRect when asked), takes one full
// update per frame through the reference decoder and compares it with the frame translated into the
// format, each channel within tolerance out of 255. An empty result when all frames matched.
QString decodeWithReferenceDecoder(int port, int encoding, const IvncWireFormat& format, bool lastRect,
	const std::vector<const IvncTestFrames::Frame*>& frames, int tolerance);
