// The scene that the capture tests grab: its place on the screen and what it paints where, so that the
// scene program and the tests read one table. Colours are ones every 15- and 16-bit screen holds exactly.
#pragma once

#include <cstdint>

namespace IvncScene {

constexpr int Left = 64;
constexpr int Top = 48;
constexpr int Width = 512;
constexpr int Height = 320;

// eight blocks across the top row
constexpr int BlockSize = 64;
constexpr uint32_t BlockColours[8] = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x804000, 0x408040,
	0xFF80FF };

// a grey ramp under the blocks: 32 steps of 16 pixels, each grey a 5-bit value widened to 8 bits
constexpr int RampTop = 80;
constexpr int RampHeight = 64;
constexpr int RampStepWidth = 16;
constexpr int RampSteps = 32;
inline uint32_t rampColour(int step)
{
	const uint32_t g = uint32_t(step << 3 | step >> 2);
	return g << 16 | g << 8 | g;
}

// black text on white below the ramp
constexpr int TextTop = 160;
constexpr int TextHeight = 96;
constexpr uint32_t TextBackground = 0xFFFFFF;
constexpr uint32_t TextColour = 0x000000;
constexpr char Text[] = "talvo 0123456789 ABCDEFGHIJ";

// the rest of the window
constexpr uint32_t Background = 0x404080;
// posted to the scene's window (class "IvncScene") with a 0xRRGGBB colour: the rest of the window is
// painted in it, and the ready event is set once that reached the screen
constexpr unsigned SetBackgroundMessage = 0x0400 + 1;
constexpr char WindowClass[] = "IvncScene";

// the colour the scene paints at a point of the window outside the text area
inline uint32_t colourAt(int x, int y)
{
	if (y < BlockSize) {
		return BlockColours[x / BlockSize];
	}
	if (y >= RampTop && y < RampTop + RampHeight) {
		return rampColour(x / RampStepWidth);
	}
	return Background;
}

inline bool inTextArea(int, int y)
{
	return y >= TextTop && y < TextTop + TextHeight;
}

} // namespace IvncScene
