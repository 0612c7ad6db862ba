// The framebuffer copies of the integrated VNC server as the encoder manager sees them, served from
// memory: a back buffer of 32-bit local pixels (or any local format) and counters of the calls made.
// Its rows are DWORD-padded, as the encoders read them.
#pragma once

#include "PixelFormat.h"
#include "vncBufferAccess.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IvncMemoryBuffer : public vncBufferAccess
{
public:
	IvncMemoryBuffer(int width, int height, const rfbPixelFormat& format) :
		m_pixels(size_t(rfb::framebufferRowBytes(uint32_t(width), format.bitsPerPixel)) * size_t(height))
	{
		m_info.framebufferWidth = uint16_t(width);
		m_info.framebufferHeight = uint16_t(height);
		m_info.format = format;
	}

	const uint8_t* GetClientBuffer() override { return hasBackBuffer ? m_pixels.data() : nullptr; }
	bool CheckBuffer() override
	{
		++checks;
		return checkSucceeds;
	}
	void ResetCache() override { ++cacheResets; }
	void ResetBuffers() override { ++bufferResets; }
	void EnableCache(bool enable) override { cacheEnabled = enable; }
	void SetCursorUpdatePending() override { cursorUpdatePending = true; }
	void GetDisplayInfo(vncScreenInfo& info) override { info = m_info; }

	uint8_t* pixels() { return m_pixels.data(); }
	std::vector<uint8_t>& data() { return m_pixels; }
	int width() const { return m_info.framebufferWidth; }
	int height() const { return m_info.framebufferHeight; }

	bool hasBackBuffer = true;
	bool checkSucceeds = true;
	int checks = 0;
	int cacheResets = 0;
	int bufferResets = 0;
	bool cacheEnabled = false;
	bool cursorUpdatePending = false;

private:
	vncScreenInfo m_info;
	std::vector<uint8_t> m_pixels;
};
