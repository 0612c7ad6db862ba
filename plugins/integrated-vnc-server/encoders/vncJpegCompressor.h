// One libjpeg compression object with an error handler that returns to the caller and a destination of
// fixed room: running out of room or any library error gives 0 bytes, never a process exit. Its state
// belongs to the object, so that encoders of several clients compress at the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class vncJpegCompressor
{
public:
	struct Settings
	{
		int quality = 75;
		// the luminance component's sampling factors; 0 keeps the library's default
		int lumaHorizontal = 0;
		int lumaVertical = 0;
		bool greyscale = false;
		// the fast integer DCT instead of the accurate one
		bool fastDct = false;
	};

	// fills row y with width x 3 bytes R, G, B
	using RowSource = std::function<void(int y, uint8_t* rgb)>;

	vncJpegCompressor();
	~vncJpegCompressor();

	vncJpegCompressor(const vncJpegCompressor&) = delete;
	vncJpegCompressor& operator=(const vncJpegCompressor&) = delete;

	// the JPEG of width x height pixels in out; 0 when it does not fit room or the library failed (the
	// object is then made anew)
	uint32_t compress(const Settings& settings, int width, int height, const RowSource& rows, uint8_t* out,
		uint32_t room);

	// the library's objects and the destination, reached from its callbacks
	struct State;

private:
	bool create();
	void destroy();

	std::unique_ptr<State> m_state;
};
