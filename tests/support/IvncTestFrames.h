// Screen images of five kinds (a desktop with windows, text, a photograph, noise, a checkerboard) in the
// integrated VNC server's local format: 32-bit pixels red << 16 | green << 8 | blue. The same seed gives
// the same image, so tests and benchmarks encode what they expect.
#pragma once

#include <QRandomGenerator>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <vector>

namespace IvncTestFrames {

inline QStringList kinds()
{
	return { QStringLiteral("gui"), QStringLiteral("text"), QStringLiteral("photo"), QStringLiteral("noise"),
		QStringLiteral("checkerboard") };
}

inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
	return (r << 16) | (g << 8) | b;
}

class Frame
{
public:
	Frame(int w, int h, uint32_t background) : width(w), height(h), pixels(size_t(w) * size_t(h), background) {}

	void fill(int x1, int y1, int x2, int y2, uint32_t colour)
	{
		for (int y = std::max(y1, 0); y < std::min(y2, height); ++y) {
			for (int x = std::max(x1, 0); x < std::min(x2, width); ++x) {
				pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
			}
		}
	}
	uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
	const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(pixels.data()); }
	size_t bytes() const { return pixels.size() * 4; }

	int width;
	int height;
	std::vector<uint32_t> pixels;
};

inline void drawWindow(Frame& frame, QRandomGenerator& random, int x, int y, int w, int h)
{
	frame.fill(x, y, x + w, y + h, rgb(90, 90, 90));
	frame.fill(x + 1, y + 1, x + w - 1, y + 22, rgb(40, 80, 160));
	frame.fill(x + w - 20, y + 4, x + w - 6, y + 18, rgb(200, 60, 50));
	frame.fill(x + 1, y + 22, x + w - 1, y + h - 1, rgb(240, 240, 240));
	for (int b = 0; b < 3; ++b) {
		frame.fill(x + 10 + b * 70, y + h - 34, x + 70 + b * 70, y + h - 10, rgb(210, 210, 215));
	}
	// icons and a text line or two
	for (int i = 0; i < 6; ++i) {
		const int ix = x + 10 + int(random.bounded(std::max(w - 40, 1)));
		const int iy = y + 30 + int(random.bounded(std::max(h - 80, 1)));
		frame.fill(ix, iy, ix + 16, iy + 16, rgb(random.bounded(256), random.bounded(256), random.bounded(256)));
	}
}

inline void drawText(Frame& frame, QRandomGenerator& random, int x1, int y1, int x2, int y2)
{
	// glyphs of 7 x 12 cells: a few strokes each, words apart
	for (int y = y1; y + 12 <= y2; y += 16) {
		for (int x = x1; x + 7 <= x2; x += 8) {
			if (random.bounded(6) == 0) {
				continue;
			}
			const int strokes = 2 + int(random.bounded(3));
			for (int s = 0; s < strokes; ++s) {
				if (random.bounded(2)) {
					const int sx = x + int(random.bounded(6));
					frame.fill(sx, y + int(random.bounded(4)), sx + 1, y + 8 + int(random.bounded(4)), rgb(20, 20, 20));
				} else {
					const int sy = y + int(random.bounded(11));
					frame.fill(x, sy, x + 2 + int(random.bounded(5)), sy + 1, rgb(20, 20, 20));
				}
			}
		}
	}
}

inline Frame make(const QString& kind, int w, int h, quint32 seed = 1)
{
	QRandomGenerator random(seed);
	if (kind == QLatin1String("gui")) {
		Frame frame(w, h, rgb(30, 100, 140));
		frame.fill(0, h - 30, w, h, rgb(50, 50, 60));
		for (int i = 0; i < 4; ++i) {
			const int ww = std::max(w / 3, 40);
			const int wh = std::max(h / 3, 60);
			drawWindow(frame, random, int(random.bounded(std::max(w - ww, 1))), int(random.bounded(std::max(h - wh, 1))), ww, wh);
		}
		return frame;
	}
	if (kind == QLatin1String("text")) {
		Frame frame(w, h, rgb(255, 255, 255));
		drawText(frame, random, 4, 4, w - 4, h - 4);
		return frame;
	}
	if (kind == QLatin1String("photo")) {
		Frame frame(w, h, 0);
		for (int y = 0; y < h; ++y) {
			for (int x = 0; x < w; ++x) {
				const double wave = 0.5 + 0.5 * std::sin(x * 0.05 + y * 0.03) * std::cos(y * 0.04);
				const int jitter = int(random.bounded(9)) - 4;
				auto clamp = [](int v) { return uint32_t(std::min(std::max(v, 0), 255)); };
				frame.pixels[size_t(y) * size_t(w) + size_t(x)] =
					rgb(clamp(x * 255 / std::max(w, 1) + jitter), clamp(y * 255 / std::max(h, 1) - jitter),
						clamp(int(wave * 255) + jitter));
			}
		}
		return frame;
	}
	if (kind == QLatin1String("noise")) {
		Frame frame(w, h, 0);
		for (auto& p : frame.pixels) {
			p = random.generate() & 0xffffff;
		}
		return frame;
	}
	Frame frame(w, h, 0);
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			frame.pixels[size_t(y) * size_t(w) + size_t(x)] = ((x + y) & 1) ? rgb(250, 250, 250) : rgb(10, 40, 90);
		}
	}
	return frame;
}

} // namespace IvncTestFrames
