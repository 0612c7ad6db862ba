// The server's view of the local screen: the monitor table, the capture device contexts and bitmap with
// the local pixel format, the GDI screen copies and the cursor, the framebuffer copies handed to the
// viewers, and the small services other threads call (wake the capture loop, cursor handles, local input
// lock). Its start-up, thread and capture loop build on these members.
#pragma once

#include "Rect.h"
#include "Region2D.h"
#include "UpdateTracker.h"
#include "vncBuffer.h"
#include "vncBufferDesktop.h"
#include "vncCursorSource.h"
#include "vncPollGrid.h"

#include <omnithread.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

class ScreenCapture;
class vncDesktopThread;
class vncServer;

// set while a desktop object exists; the server's shut-down waits for it to drop
extern std::atomic<uint8_t> desktopAlive;

// the waits of the desktop's start and end; tests shorten them
struct vncDesktopTimings
{
	// after the screen saver is killed and Ctrl pressed, before the start-up
	uint32_t settleBeforeStartupMs = 500;
	// the destructor's polls for the desktop thread to end, and the pause before the last releases
	uint32_t threadEndPollMs = 100;
	uint32_t finalPauseMs = 1000;
	// the pause between the shut-down and the start-up of a display change
	uint32_t restartPauseMs = 1000;
	uint32_t windowThreadStartMs = 10000;
	// the capture loop ends when the restart event stays unsignalled this long
	uint32_t restartWaitMs = 10000;
	uint32_t windowThreadStopMs = 2000;
	// the hook window's timers: hook installation, and the cursor update after a scale change
	uint32_t hookInstallMs = 1000;
	uint32_t cursorUpdateMs = 3000;
	static vncDesktopTimings& current();
};

// one display device: its mode's size and depth and its place in the virtual screen
struct vncMonitor
{
	int32_t width = 0;
	int32_t height = 0;
	int32_t depth = 0;
	int32_t x = 0;
	int32_t y = 0;
};

class vncDesktop : public vncBufferDesktop, public vncCursorSource
{
public:
	// desktop result codes of the start-up's bitmap and format steps
	enum Result : DWORD
	{
		ResultOk = 0,
		ResultPaletteFailed = 1,
		ResultNoInputDesktop = 2,
		ResultPlanarDisplay = 3,
		ResultUnsupportedFormat = 4,
		ResultNoDeviceContext = 6,
		ResultNoBitBlt = 7,
		ResultNoGetDIBits = 8,
		ResultNoProbeBitmap = 9,
		ResultNoDisplayFormat = 10,
		ResultBufferFailed = 11,
		ResultNoCaptureBitmap = 12,
	};

	// the wait events of the desktop thread, in the order it waits on them
	enum EventIndex
	{
		EventTimer = 0,
		EventScreenUpdate,
		EventMouseUpdate,
		EventUser1,
		EventUser2,
		EventQuit,
		EventEngineScreen,
		EventEngineCursor,
		EventCount
	};

	static constexpr int MonitorTableSize = 100;
	// the record of the whole virtual screen, also "all monitors" as a monitor number
	static constexpr int AllMonitors = 99;
	static constexpr char AllMonitorsName[] = "MULTI_MON_ALL";
	static constexpr UINT HookControlMessage = 0x8007;
	static constexpr UINT CursorUpdateMessage = 0x8009;

	// the entry points of the two hook libraries, null where a library or an entry is missing
	struct HookEntries
	{
		using SetHooksFn = BOOL (*)(DWORD threadId, UINT drawRect, UINT copyRect, UINT mouse, BOOL ddiHook);
		using UnSetHooksFn = BOOL (*)(DWORD threadId);
		using WindowFn = BOOL (*)(HWND window);
		using FilterFn = BOOL (*)(BOOL block);
		SetHooksFn setHooks = nullptr;
		UnSetHooksFn unSetHooks = nullptr;
		FilterFn messageKeyboardFilter = nullptr;
		FilterFn messageMouseFilter = nullptr;
		WindowFn setHook = nullptr;
		WindowFn unSetHook = nullptr;
		FilterFn ringKeyboardFilter = nullptr;
		FilterFn ringMouseFilter = nullptr;
	};
	static constexpr DWORD BlitCopy = SRCCOPY;
	static constexpr DWORD BlitCopyWithLayers = SRCCOPY | CAPTUREBLT;
	static constexpr COLORREF CursorKeyColour = 0x00FF00FF;

	vncDesktop();
	~vncDesktop() override;

	vncDesktop(const vncDesktop&) = delete;
	vncDesktop& operator=(const vncDesktop&) = delete;

	// starts the desktop thread, which runs the start-up on itself: 0 or the start-up's result code
	DWORD Init(vncServer* server);
	DWORD Startup();
	bool InitDesktop();
	bool InitVideoDriver();
	// releases the capture resources; the hook-window thread stays
	bool Shutdown();
	void StartInitWindowthread();
	void StopInitWindowthread();
	void ShutdownInitWindowthread();
	// the hook-window thread's body: 1 after its message loop ended, 0 when the window was not made
	BOOL InitWindow();

	// polling change detection (framebuffer coordinates)
	bool DetectChangesByGrid(rfb::Region2D& region, const rfb::Rect& rect, int zone, bool newScan);
	bool CheckForegroundWindowMove(rfb::UpdateTracker& tracker);
	// origin 0, 0 and the size of what is shown
	rfb::Rect ShownExtent();

	// bitmap and pixel format, in the start-up's order
	DWORD InitBitmap();
	BOOL ThunkBitmapInfo();
	DWORD EnableOptimisedBlits();
	DWORD SetPixFormat();
	BOOL SetPixShifts();
	BOOL SetPalette();
	void SetBitmapRect(int32_t x, int32_t y, int32_t width, int32_t height);

	void EnumerateMonitors();

	// screen copies and the cursor
	void SelectBlitMode();
	void CaptureScreen(const rfb::Rect& rect, uint8_t* destination, uint32_t rowLength, uint32_t blit) override;
	void CopyToBuffer(const rfb::Rect& rect, uint8_t* destination);
	void CaptureMouse(uint8_t* destination, uint32_t rowLength) override;
	bool GetRichCursorData(uint8_t* pixels, void* cursor, int width, int height, bool maskPass) override;
	void* currentCursor() override { return m_currentCursor; }

	// services for the other threads
	void RequestFullScreenUpdate() override;
	void WakeCaptureLoop();
	uint32_t ScreenBufferSize() override;
	void GetDisplayInfo(vncScreenInfo& info) override;
	rfb::Rect CursorRect() override { return m_cursorRect; }
	void SetCursor(HCURSOR cursor);
	void PostHookControl(uint32_t code);
	void ScheduleCursorUpdate();
	void SetKeepDisplayOn(bool keepOn);
	void SetBlockLocalInput(bool block) { m_blockLocalInput = block ? 1 : 0; }
	void UpdateLocalInputLock(bool recordOnly);
	void ApplyLocalInputLock() { UpdateLocalInputLock(false); }
	void KillScreenSaver();

	// vncBufferDesktop
	uint8_t* DibBits() override { return m_dibBits; }
	rfb::Rect GetScreenRect() override;
	rfb::Rect ScreenRect() override { return m_screenRect; }
	bool UltraInUse() override { return m_ultraInUse != 0; }
	void RedrawAllWindows() override;

	vncBuffer& Buffer() { return m_buffer; }
	omni_mutex& GetUpdateLock() { return m_updateLock; }
	// a capture engine exists and its change buffer is mapped; one that exists but does not run asks the
	// capture loop to switch
	bool EngineRunning();

	// change detection by hooks and polling or by an engine: records the wish, the capture loop switches
	void SethookMechanism(int hookWanted, int driverWanted);
	void ApplyConfiguredHookMechanism();
	bool HookModeOn() const { return m_hookModeOn != 0; }
	bool DriverInUse() const { return m_driverInUse != 0; }
	bool DriverSwitchWanted() const { return m_driverSwitchWanted != 0; }
	bool HookSwitchWanted() const { return m_hookSwitchWanted != 0; }

	// what the steps leave behind, for the start-up, the viewers and the tests
	const vncMonitor& Monitor(int index) const { return m_monitors[index]; }
	int MonitorCount() const { return m_monitorCount; }
	const std::map<std::string, vncMonitor>& MonitorsByName() const { return m_monitorsByName; }
	const vncScreenInfo& ScreenInfo() const { return m_screenInfo; }
	const BITMAPINFO& BitmapInfo() const { return m_bitmapInfo.info; }
	bool BitmapTrueColour() const { return m_bitmapInfo.trueColour != 0; }
	bool FormatMunged() const { return m_formatMunged != 0; }
	uint32_t BytesPerRow() const { return m_bytesPerRow; }
	DWORD BlitRop() const { return m_blitRop; }
	HCURSOR CurrentCursor() const { return m_currentCursor; }
	HCURSOR PreviousCursor() const { return m_previousCursor; }
	HCURSOR DefaultCursor() const { return m_defaultCursor; }
	bool AllMonitorsShown() const { return m_allMonitorsShown != 0; }
	rfb::Point CaptureOrigin() const { return m_captureOrigin; }
	rfb::Point MonitorOffset() const { return m_monitorOffset; }
	// a viewer's scale change divides the cursor rectangle; the caller holds the update lock
	void DivideCursorRect(int scale)
	{
		m_cursorRect = rfb::Rect(m_cursorRect.left / scale, m_cursorRect.top / scale, m_cursorRect.right / scale,
			m_cursorRect.bottom / scale);
	}
	HANDLE Event(EventIndex index) const { return m_events[index]; }
	HANDLE RestartEvent() const { return m_restartEvent; }
	ScreenCapture* Engine() const { return m_engine; }
	bool NotDefaultDesktop() const { return m_notDefaultDesktop != 0; }
	bool WindowThreadRunning() const { return m_windowThread != nullptr; }
	HWND HookWindow() const { return m_hwnd; }
	bool HooksSet() const { return m_hooksSet != 0; }
	// the ring library is loaded and installs the hooks (it goes before the message library)
	bool RingHooksLoaded() const { return m_hookEntries.setHook != nullptr; }
	bool ThreadRunning() const { return m_thread != nullptr; }
	uint32_t PollBackoff() const { return m_pollGrid.BackoffValue(); }
	int GridCycle() const { return m_pollGrid.Offset(); }

private:
	friend class vncDesktopTestAccess;
	friend class vncDesktopThread;
	friend LRESULT CALLBACK DesktopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

	// the hook window's steps (its thread)
	void addHookRect(WPARAM wParam, LPARAM lParam);
	BOOL inputFilterFlag() const;
	void installHooks();
	void applyInputFilters(BOOL filter);
	void removeHooks();
	void hookControl(WPARAM code);
	void displayChangeSeen();
	// the desktop thread's take of the rectangles the hook window collected
	void takeHookRegion(rfb::Region2D& into);

	// the name of the calling thread's desktop; false when it cannot be read
	static bool threadDesktopName(std::string& name);
	// the icons of the shell's desktop view, looked up once per grid set
	void scanDesktopIcons();
	void freeGrids();

	// the colour table that GetDIBits fills after the header: masks or 256 colours
	struct DisplayFormat
	{
		uint32_t trueColour = 0;
		BITMAPINFO info {};
		RGBQUAD moreColours[255] {};
	};

	// a report that would be a message box elsewhere: it goes to the log
	static void reportFailure(const char* text);
	void releaseRootDC(const char* signature);

	int32_t m_requestedMonitor = 0;
	int32_t m_currentMonitor = 0;
	vncMonitor m_monitors[MonitorTableSize];
	std::map<std::string, vncMonitor> m_monitorsByName;
	vncBuffer m_buffer;
	rfb::Point m_captureOrigin;
	uint32_t m_driverInUse = 0;
	uint8_t m_ultraInUse = 0;
	uint8_t m_ultra2InUse = 0;
	rfb::Rect m_screenRect;
	void* m_engineChangeBuffer = nullptr;
	HANDLE m_events[EventCount] {};
	HANDLE m_placeholderEvent1 = nullptr;
	HANDLE m_placeholderEvent2 = nullptr;
	// signalled by the hook-window thread once its window exists; the capture loop waits on it too
	HANDLE m_restartEvent = nullptr;
	rfb::Rect m_cursorRect;
	vncServer* m_server = nullptr;
	ScreenCapture* m_engine = nullptr;
	vncScreenInfo m_screenInfo;
	int32_t m_monitorCount = 0;
	HWND m_hwnd = nullptr;
	HDC m_memDC = nullptr;
	HDC m_rootDC = nullptr;
	// CreateDC (a display device's) rather than GetDC (the screen's)
	bool m_rootDCCreated = false;
	HBITMAP m_memBitmap = nullptr;
	omni_mutex m_updateLock;
	// origin x, origin y, width, height
	int32_t m_bitmapRect[4] {};
	DisplayFormat m_bitmapInfo;
	uint32_t m_bytesPerRow = 0;
	HCURSOR m_currentCursor = nullptr;
	HCURSOR m_previousCursor = nullptr;
	HCURSOR m_defaultCursor = nullptr;
	uint8_t* m_dibBits = nullptr;
	uint32_t m_formatMunged = 0;
	rfb::Point m_monitorOffset;
	omni_mutex m_videoDriverLock;
	DWORD m_blitRop = BlitCopy;
	uint32_t m_driverSwitchWanted = 0;
	uint32_t m_hookSwitchWanted = 0;
	uint32_t m_hooksSet = 0;
	uint32_t m_hookModeOn = 0;
	uint32_t m_previousHookModeOn = 0;
	BOOL(WINAPI* m_blockInputFn)(BOOL) = nullptr;
	HMODULE m_user32Module = nullptr;
	int32_t m_lastBlockInput = 2;
	uint8_t m_allMonitorsShown = 0;
	uint8_t m_multiMonitorWanted = 0;
	uint8_t m_blockLocalInput = 0;

	// start-up, threads and display changes
	uint32_t m_notDefaultDesktop = 0;
	HANDLE m_windowThread = nullptr;
	DWORD m_windowThreadId = 0;
	std::atomic<uint8_t> m_windowThreadReady{0};
	HDESK m_inputDesktop = nullptr;
	HDESK m_homeDesktop = nullptr;
	vncDesktopThread* m_thread = nullptr;
	std::atomic<uint32_t> m_displayChanged{0};
	std::atomic<uint32_t> m_dpiChanged{0};
	rfb::Region2D m_hookRegion;
	std::atomic<uint8_t> m_hookRegionBusy{0};
	// the hook window adds to m_hookRegion and the desktop thread takes it under this lock
	omni_mutex m_hookRegionLock;
	HWND m_nextClipboardViewer = nullptr;
	HMODULE m_vnchooksModule = nullptr;
	HMODULE m_schookModule = nullptr;
	HookEntries m_hookEntries;

	// polling
	vncPollGrid m_pollGrid;
	bool m_gridsBuilt = false;
	std::set<HWND> m_knownWindows;
	HWND m_shellDesktopWindow = nullptr;
	HWND m_folderView = nullptr;
	int m_iconCount = 0;
	rfb::Region2D m_iconRegion;
	bool m_samplerDirect = false;
	HWND m_foregroundWindow = nullptr;
	rfb::Rect m_foregroundRect;
};
