// The screen both test VNC servers serve: the known pattern, every key and pointer event it receives
// recorded as a line in a file the test names, and a new size whenever the test asks for one.
//
// Recorded lines: "key 0xKEYSYM 1" (pressed) or "key 0xKEYSYM 0" (released), and "pointer X Y MASK".
// A size request is a file holding "WIDTHxHEIGHT"; the server takes it (and removes it) between two
// event passes and gives its screen a new framebuffer of that size, which clients learn of through
// the size-change rectangles. Tests write the request under another name and rename it, so that
// the server never reads half of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <rfb/rfb.h>

#include "TestVncPattern.h"

class TestVncScreen
{
public:
	static constexpr int MaximumDimension = 4096;
	static constexpr int BitsPerSample = 8;
	static constexpr int SamplesPerPixel = 3;
	static constexpr int BytesPerPixel = 4;
	static constexpr int MaximumRequestSize = 64;

	// Either file may be null or empty: nothing is recorded, no size is asked for.
	TestVncScreen(const char* recordFile, const char* resizeRequestFile)
	{
		if (recordFile != nullptr && recordFile[0] != 0)
		{
			m_record = fopen(recordFile, "a");
			if (m_record == nullptr)
			{
				fprintf(stderr, "test VNC screen: cannot open record file %s\n", recordFile);
			}
		}
		if (resizeRequestFile != nullptr)
		{
			m_resizeRequestFile = resizeRequestFile;
		}
	}

	~TestVncScreen()
	{
		if (m_record != nullptr)
		{
			fclose(m_record);
		}
	}

	TestVncScreen(const TestVncScreen&) = delete;
	TestVncScreen& operator=(const TestVncScreen&) = delete;

	static bool isValidSize(int width, int height)
	{
		return width > 0 && width <= MaximumDimension && height > 0 && height <= MaximumDimension;
	}

	// A screen showing the pattern, with the recording hooks; it uses this object's pixels, so this
	// object must outlive the screen's clean-up.
	rfbScreenInfoPtr createScreen(int* argc, char** argv, int width, int height)
	{
		auto* screen = rfbGetScreen(argc, argv, width, height, BitsPerSample, SamplesPerPixel, BytesPerPixel);
		if (screen == nullptr)
		{
			return nullptr;
		}

		fillPattern(screen->serverFormat, width, height, m_pixels);
		screen->frameBuffer = reinterpret_cast<char*>(m_pixels.data());
		screen->screenData = this;
		screen->kbdAddEvent = recordKey;
		screen->ptrAddEvent = recordPointer;
		// every pointer event reaches the hook as it comes, none is merged into a later one
		screen->deferPtrUpdateTime = 0;

		return screen;
	}

	uint32_t* pixels()
	{
		return m_pixels.data();
	}

	// Takes a waiting size request; true when the screen got a new size.
	bool takeResizeRequest(rfbScreenInfoPtr screen)
	{
		if (m_resizeRequestFile.empty() || access(m_resizeRequestFile.c_str(), F_OK) != 0)
		{
			return false;
		}

		char request[MaximumRequestSize] = {};
		auto* file = fopen(m_resizeRequestFile.c_str(), "r");
		if (file != nullptr)
		{
			if (fgets(request, sizeof(request), file) == nullptr)
			{
				request[0] = 0;
			}
			fclose(file);
		}
		unlink(m_resizeRequestFile.c_str());

		int width = 0;
		int height = 0;
		if (sscanf(request, "%dx%d", &width, &height) != 2 || isValidSize(width, height) == false)
		{
			fprintf(stderr, "test VNC screen: invalid size request \"%s\"\n", request);
			return false;
		}

		std::vector<uint32_t> pixels;
		fillPattern(screen->serverFormat, width, height, pixels);
		// the library tells every client; the old pixels go once the screen no longer points at them
		rfbNewFramebuffer(screen, reinterpret_cast<char*>(pixels.data()), width, height, BitsPerSample,
						  SamplesPerPixel, BytesPerPixel);
		m_pixels.swap(pixels);

		return true;
	}

private:
	static void fillPattern(const rfbPixelFormat& format, int width, int height, std::vector<uint32_t>& pixels)
	{
		pixels.assign(size_t(width) * size_t(height), 0);
		for (int y = 0; y < height; ++y)
		{
			for (int x = 0; x < width; ++x)
			{
				const auto rgb = TestVncPattern::pixel(x, y, width);
				pixels[size_t(y) * size_t(width) + size_t(x)] = (uint32_t(rgb.red) << format.redShift) |
																 (uint32_t(rgb.green) << format.greenShift) |
																 (uint32_t(rgb.blue) << format.blueShift);
			}
		}
	}

	static TestVncScreen* of(rfbClientPtr client)
	{
		return client != nullptr && client->screen != nullptr ? static_cast<TestVncScreen*>(client->screen->screenData)
															   : nullptr;
	}

	static void recordKey(rfbBool down, rfbKeySym keySym, rfbClientPtr client)
	{
		auto* self = of(client);
		if (self != nullptr && self->m_record != nullptr)
		{
			fprintf(self->m_record, "key 0x%x %d\n", unsigned(keySym), down ? 1 : 0);
			fflush(self->m_record);
		}
	}

	static void recordPointer(int buttonMask, int x, int y, rfbClientPtr client)
	{
		auto* self = of(client);
		if (self != nullptr && self->m_record != nullptr)
		{
			fprintf(self->m_record, "pointer %d %d %d\n", x, y, buttonMask);
			fflush(self->m_record);
		}
		// the library moves its cursor and remembers which client holds the buttons
		rfbDefaultPtrAddEvent(buttonMask, x, y, client);
	}

	FILE* m_record{nullptr};
	std::string m_resizeRequestFile;
	std::vector<uint32_t> m_pixels;

};
