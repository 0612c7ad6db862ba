#include "DeskDupEngine.h"

#include "ProgramDirectory.h"
#include "VNCLog.h"

#include <cstring>

namespace {

constexpr char StartSignature[] = "virtual void DeskDupEngine::videoDriver_start(int, int, int, int, bool, int)";

template <typename T>
T exportOf(HMODULE library, const char* name)
{
	return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// bytes a framebuffer of this area needs in the screen's pixel format
uint64_t framebufferBytes(int width, int height)
{
	HDC screen = GetDC(nullptr);
	const int bits = screen != nullptr ? GetDeviceCaps(screen, BITSPIXEL) : 32;
	if (screen != nullptr) {
		ReleaseDC(nullptr, screen);
	}
	return CaptureEngineDecisions::framebufferBytes(width, height, bits);
}

} // namespace

DeskDupEngine::DeskDupEngine()
{
	// the library exists from Windows 8 on; without it there is nothing to call
	if (m_osKind != OsWin8) {
		m_usable = 0;
		return;
	}
	const std::string path = CaptureEngineDecisions::libraryPath(programDirectory, LibraryName);
	m_library = path.empty() ? nullptr : LoadLibraryA(path.c_str());
	if (m_library == nullptr) {
		m_usable = 0;
		return;
	}
	m_startW8 = exportOf<StartFn>(m_library, "StartW8");
	m_startW8V2 = exportOf<StartV2Fn>(m_library, "StartW8V2");
	m_stopW8 = exportOf<VoidFn>(m_library, "StopW8");
	m_lockW8 = exportOf<BoolFn>(m_library, "LockW8");
	m_unlockW8 = exportOf<BoolFn>(m_library, "UnlockW8");
	m_showCursorW8 = exportOf<VoidFn>(m_library, "ShowCursorW8");
	m_hideCursorW8 = exportOf<VoidFn>(m_library, "HideCursorW8");
	if (m_startW8 == nullptr || m_stopW8 == nullptr || m_lockW8 == nullptr || m_unlockW8 == nullptr ||
		m_showCursorW8 == nullptr || m_hideCursorW8 == nullptr) {
		m_usable = 0;
	}
}

DeskDupEngine::~DeskDupEngine()
{
	if (m_usable) {
		release();
	}
	if (m_osKind == OsWin8 && m_library != nullptr) {
		FreeLibrary(m_library);
	}
}

void DeskDupEngine::videoDriver_start(int, int, int width, int height, bool allMonitors, int frameRate)
{
	lastCounter = 1;
	if (!m_usable) {
		return;
	}
	const bool partial = width != GetSystemMetrics(SM_CXVIRTUALSCREEN) || height != GetSystemMetrics(SM_CYVIRTUALSCREEN);
	if (m_startW8V2 != nullptr) {
		if (!m_startW8V2(partial, allMonitors, CaptureEngineDecisions::frameIntervalMs(frameRate))) {
			vnclog.Print(8, "%s: DDengine V2 failed, not supported by Video Driver\n", StartSignature);
			return;
		}
	} else if (!m_startW8(partial)) {
		vnclog.Print(8, "%s: DDengine failed, not supported by Video Driver\n", StartSignature);
		return;
	}

	if (m_changeMapping == nullptr) {
		m_changeMapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, ChangeBufferName);
	}
	if (m_changeMapping != nullptr && m_changeView == nullptr) {
		m_changeView = MapViewOfFile(m_changeMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
	}
	// the capture loop reads the whole ring: a shorter mapping would have it read past its end
	if (m_changeView != nullptr && viewSize(m_changeView) < ChangeBufferSize) {
		vnclog.Print(5, "%s: change buffer of %llu bytes refused, %llu needed\n", StartSignature,
			static_cast<unsigned long long>(viewSize(m_changeView)), static_cast<unsigned long long>(ChangeBufferSize));
		release();
		return;
	}
	if (m_changeView == nullptr) {
		return;
	}
	if (m_framebufferMapping == nullptr) {
		m_framebufferMapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, FramebufferName);
	}
	if (m_framebufferMapping != nullptr && m_framebufferView == nullptr) {
		m_framebufferView = MapViewOfFile(m_framebufferMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
	}
	if (m_framebufferView == nullptr) {
		return;
	}
	const uint64_t needed = framebufferBytes(width, height);
	if (viewSize(m_framebufferView) < needed) {
		vnclog.Print(5, "%s: framebuffer of %llu bytes refused, %llu needed\n", StartSignature,
			static_cast<unsigned long long>(viewSize(m_framebufferView)), static_cast<unsigned long long>(needed));
		release();
		return;
	}
	if (m_screenEvent == nullptr) {
		m_screenEvent = OpenEventA(EVENT_ALL_ACCESS, FALSE, ScreenEventName);
	}
	if (m_screenEvent != nullptr && m_cursorEvent == nullptr) {
		m_cursorEvent = OpenEventA(EVENT_ALL_ACCESS, FALSE, CursorEventName);
	}
	if (m_cursorEvent != nullptr) {
		m_changeBuffer = m_changeView;
		m_framebuffer = static_cast<uint8_t*>(m_framebufferView);
	}
}

void DeskDupEngine::videoDriver_stop()
{
	if (m_usable) {
		release();
	}
}

void DeskDupEngine::release()
{
	if (m_changeView != nullptr) {
		UnmapViewOfFile(m_changeView);
	}
	if (m_changeMapping != nullptr) {
		CloseHandle(m_changeMapping);
	}
	if (m_framebufferView != nullptr) {
		UnmapViewOfFile(m_framebufferView);
	}
	if (m_framebufferMapping != nullptr) {
		CloseHandle(m_framebufferMapping);
	}
	if (m_screenEvent != nullptr) {
		CloseHandle(m_screenEvent);
	}
	if (m_cursorEvent != nullptr) {
		CloseHandle(m_cursorEvent);
	}
	m_changeView = m_framebufferView = nullptr;
	m_changeMapping = m_framebufferMapping = m_screenEvent = m_cursorEvent = nullptr;
	m_changeBuffer = nullptr;
	m_framebuffer = nullptr;
	if (m_stopW8 != nullptr) {
		m_stopW8();
	}
}

bool DeskDupEngine::showCursor()
{
	if (m_showCursorW8 != nullptr) {
		m_showCursorW8();
	}
	return true;
}

bool DeskDupEngine::hideCursor()
{
	if (m_hideCursorW8 != nullptr) {
		m_hideCursorW8();
	}
	return true;
}

bool DeskDupEngine::lockFramebuffer()
{
	return m_lockW8 != nullptr && m_lockW8();
}

bool DeskDupEngine::unlockFramebuffer()
{
	return m_unlockW8 != nullptr && m_unlockW8();
}
