// The desktop a test server hands its clients until the real one serves them: a framebuffer in memory of
// the screen's size in the 32-bit format of a 24-bit screen, with counters of the nudges it was given.
#pragma once

#include "vncClientDesktop.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// What the test desktops of one server run did, across the desktops the server makes and deletes, and a
// desktop the next protocol thread to call in is moved to, so that its loop finds itself off the input
// desktop.
struct IvncTestDesktopRecord
{
	std::atomic<int> inputLockUpdates{0};
	std::atomic<int> inputLockRecords{0};
	std::atomic<int> inputLockApplies{0};
	std::atomic<int> stranded{0};
	std::atomic<int> captureWakes{0};
	std::atomic<HDESK> strandDesktop{nullptr};
	std::atomic<bool> strandNext{false};

	// called on a protocol thread (the scale at ServerInit, the input lock at each pass)
	void strandCaller()
	{
		HDESK desktop = strandDesktop;
		if (desktop && strandNext.exchange(false)) {
			if (SetThreadDesktop(desktop)) {
				++stranded;
			}
		}
	}
};

class IvncTestDesktop : public vncClientDesktop, private vncBufferAccess
{
public:
	IvncTestDesktop(int width, int height, IvncTestDesktopRecord* record = nullptr) :
		m_record(record),
		m_width(width),
		m_height(height),
		m_pixels(size_t(width) * size_t(height) * 4)
	{
		m_format.bitsPerPixel = 32;
		m_format.depth = 24;
		m_format.bigEndian = 0;
		m_format.trueColour = 1;
		m_format.redMax = 255;
		m_format.greenMax = 255;
		m_format.blueMax = 255;
		m_format.redShift = 16;
		m_format.greenShift = 8;
		m_format.blueShift = 0;
	}

	omni_mutex& UpdateLock() override
	{
		return m_lock;
	}
	vncBufferAccess* Buffer() override
	{
		return this;
	}
	rfb::Rect GetScaledRect() override
	{
		return rfb::Rect(0, 0, m_width / int(m_scale), m_height / int(m_scale));
	}
	rfb::Rect GetScreenRect() override
	{
		return rfb::Rect(0, 0, m_width, m_height);
	}
	unsigned GetScale() override
	{
		return m_scale;
	}
	bool SetScale(int scale) override
	{
		if (m_record) {
			m_record->strandCaller();
		}
		m_scale = unsigned(std::clamp(scale, MinScale, MaxScale));
		return true;
	}
	rfbPixelFormat GetLocalFormat() override
	{
		return m_format;
	}
	void SetGreyScale(bool enabled) override
	{
		greyScale = enabled;
	}
	void EnableCache(bool enabled) override
	{
		cacheEnabled = enabled;
	}
	void SetCursorUpdatePending() override
	{
		++cursorUpdates;
	}
	rfb::Rect GetCursorRect() override
	{
		return m_cursor;
	}
	void DivideCursorRect(int scale) override
	{
		m_cursor = rfb::Rect(m_cursor.left / scale, m_cursor.top / scale, m_cursor.right / scale, m_cursor.bottom / scale);
	}
	rfb::Rect GetShownScreenRect() override
	{
		return GetScreenRect();
	}
	void GetDesktopOrigin(int& x, int& y, bool& singleMonitor) override
	{
		x = 0;
		y = 0;
		singleMonitor = false;
	}
	void GetMonitorOffset(int& x, int& y) override
	{
		x = 0;
		y = 0;
	}
	void WakeCaptureLoop() override
	{
		++wakes;
		if (m_record) {
			++m_record->captureWakes;
		}
	}
	void RequestFullScreenUpdate() override
	{
		++fullScreenRequests;
	}
	void ScheduleCursorUpdate() override
	{
		++cursorSchedules;
	}
	void UpdateLocalInputLock(bool recordOnly) override
	{
		if (m_record == nullptr) {
			return;
		}
		m_record->strandCaller();
		++(recordOnly ? m_record->inputLockRecords : m_record->inputLockUpdates);
	}
	void ApplyLocalInputLock() override
	{
		if (m_record) {
			++m_record->inputLockApplies;
		}
	}

	// a pixel of the framebuffer in memory, in the 32-bit local format
	void setPixel(int x, int y, uint32_t rgb)
	{
		std::memcpy(m_pixels.data() + (size_t(y) * size_t(m_width) + size_t(x)) * 4, &rgb, 4);
	}

	std::atomic<bool> greyScale{false};
	std::atomic<bool> cacheEnabled{false};
	std::atomic<int> cursorUpdates{0};
	std::atomic<int> cursorSchedules{0};
	std::atomic<int> wakes{0};
	std::atomic<int> fullScreenRequests{0};

private:
	const uint8_t* GetClientBuffer() override
	{
		return m_pixels.data();
	}
	bool CheckBuffer() override
	{
		return true;
	}
	void ResetCache() override
	{
	}
	void ResetBuffers() override
	{
	}
	void GetDisplayInfo(vncScreenInfo& info) override
	{
		info.framebufferWidth = uint16_t(m_width);
		info.framebufferHeight = uint16_t(m_height);
		info.format = m_format;
	}

	IvncTestDesktopRecord* m_record;
	omni_mutex m_lock;
	int m_width;
	int m_height;
	unsigned m_scale{1};
	rfbPixelFormat m_format{};
	rfb::Rect m_cursor{0, 0, 16, 16};
	std::vector<uint8_t> m_pixels;
};
