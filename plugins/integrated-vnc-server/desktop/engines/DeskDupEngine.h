// The capture engine that drives the desktop duplication library (Windows 8 and later): it starts the
// library and opens the change buffer, framebuffer and events the library publishes by name.
#pragma once

#include "ScreenCapture.h"

class DeskDupEngine : public ScreenCapture
{
public:
	static constexpr char LibraryName[] = "ddengine64.dll";
	static constexpr char ChangeBufferName[] = "{3DA76AC7-62E7-44AF-A8D1-45022044BB3E}";
	static constexpr char FramebufferName[] = "{0E3D996F-B070-4503-9090-198A9DA092D5}";
	static constexpr char ScreenEventName[] = "{3BFBA3A0-2133-48B5-B5BD-E58C72853FFB}";
	static constexpr char CursorEventName[] = "{3A77E11C-B0B4-40F9-BC8B-D249116A76FE}";

	DeskDupEngine();
	~DeskDupEngine() override;

	void videoDriver_start(int x, int y, int width, int height, bool allMonitors, int frameRate) override;
	void videoDriver_stop() override;
	bool showCursor() override;
	bool hideCursor() override;
	bool lockFramebuffer() override;
	bool unlockFramebuffer() override;
	HANDLE screenEvent() override { return m_screenEvent; }
	HANDLE cursorEvent() override { return m_cursorEvent; }

	bool usable() const { return m_usable != 0; }

private:
	using StartFn = bool (*)(bool);
	using StartV2Fn = bool (*)(bool, bool, int);
	using VoidFn = void (*)();
	using BoolFn = bool (*)();

	void release();

	uint8_t m_usable = 1;
	HMODULE m_library = nullptr;
	StartFn m_startW8 = nullptr;
	StartV2Fn m_startW8V2 = nullptr;
	VoidFn m_stopW8 = nullptr;
	BoolFn m_lockW8 = nullptr;
	BoolFn m_unlockW8 = nullptr;
	VoidFn m_showCursorW8 = nullptr;
	VoidFn m_hideCursorW8 = nullptr;
	HANDLE m_changeMapping = nullptr;
	void* m_changeView = nullptr;
	HANDLE m_framebufferMapping = nullptr;
	void* m_framebufferView = nullptr;
	HANDLE m_screenEvent = nullptr;
	HANDLE m_cursorEvent = nullptr;
};
