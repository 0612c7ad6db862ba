// The common face of the capture engines: a component that sees every drawing operation and delivers a
// ring of change records and a framebuffer in the local pixel format through shared memory.
#pragma once

#include "CaptureEngineDecisions.h"

#include <windows.h>

#include <cstdint>

class ScreenCapture
{
public:
	static constexpr uint64_t ChangeBufferSize = CaptureEngineDecisions::ChangeBufferSize;

	// the Windows class an engine decides by
	enum OsKind : uint32_t
	{
		OsOlder = 4,
		OsXpSp3 = 5,
		OsVista = 6,
		OsWin8 = 10,
	};

	ScreenCapture();
	virtual ~ScreenCapture() = default;

	ScreenCapture(const ScreenCapture&) = delete;
	ScreenCapture& operator=(const ScreenCapture&) = delete;

	virtual void videoDriver_start(int x, int y, int width, int height, bool allMonitors, int frameRate) = 0;
	virtual void videoDriver_stop() = 0;
	virtual bool showCursor() = 0;
	virtual bool hideCursor() = 0;
	virtual bool lockFramebuffer() = 0;
	virtual bool unlockFramebuffer() = 0;
	virtual HANDLE screenEvent() = 0;
	virtual HANDLE cursorEvent() = 0;

	uint8_t* framebuffer() const { return m_framebuffer; }
	void* changeBuffer() const { return m_changeBuffer; }
	bool running() const { return m_changeBuffer != nullptr; }
	uint32_t osKind() const { return m_osKind; }
	uint32_t lastCounter = 0;
	uint8_t ignoreNextDisplayChange = 0;

	// the Windows class of the running system, highest first
	static uint32_t detectOsKind();
	// bytes a mapped view really spans from its start (0 when it cannot be asked)
	static uint64_t viewSize(const void* view);

protected:
	uint32_t m_osKind = OsOlder;
	void* m_sharedView = nullptr;
	uint8_t* m_framebuffer = nullptr;
	void* m_changeBuffer = nullptr;
};

// whether the mirror driver is installed (always true on Windows 8 and later, which have the other engine)
bool CheckMirrorDriver(bool showInformation);
