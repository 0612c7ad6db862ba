// The desktop thread: starts the desktop on itself, then waits for the desktop's events and captures what
// changed (hook reports, engine changes, window polling, cursor moves, window moves) into the framebuffer
// copies and hands it to the server's change tracker, paced by the process's CPU use.
#pragma once

#include "CIPC.h"
#include "ClippedUpdateTracker.h"
#include "CpuUsageMeter.h"
#include "Region2D.h"
#include "SimpleUpdateTracker.h"
#include "vncCapturePacing.h"

#include <omnithread.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

class vncDesktop;
class vncServer;

// set while a desktop thread runs; the desktop's destructor waits for it to drop
extern std::atomic<uint8_t> desktopThreadRunning;
// screen copies through GDI that include layered windows (the autocapt setting); read by the sampler
extern std::atomic<uint8_t> layeredCaptureWanted;
// asks the hook ring's watcher to end
extern std::atomic<uint8_t> hookWatcherStop;

class vncDesktopThread : public omni_thread
{
public:
	static constexpr DWORD HookWaitTimeoutMs = 33;
	static constexpr DWORD EngineWaitTimeoutMs = 1000;
	static constexpr DWORD CursorWatchMs = 50;
	static constexpr DWORD EngineWatchMs = 5;
	static constexpr DWORD HookRingWatchMs = 5;
	static constexpr DWORD HookRingWakeMs = 15;
	static constexpr DWORD WatcherEndBoundMs = 5000;
	static constexpr int ViewerWaitRounds = 51;
	static constexpr DWORD ViewerWaitMs = 100;
	static constexpr uint32_t FullScreenPollEvery = 20;
	static constexpr DWORD MoveQuietMs = 50;
	static constexpr DWORD Ultra2FullCheckMs = 2000;

	vncDesktopThread();
	~vncDesktopThread() override;

	// starts the thread and waits until the start-up on it reports: 0 or its result code
	virtual DWORD Init(vncDesktop* desktop, vncServer* server);
	virtual void ReturnVal(DWORD value);
	// the capture engine's change records since the last pass into the area to grab and copies for the
	// viewers; true when records were processed
	virtual bool ReadEngineChanges(rfb::Region2D& pendingRegion, rfb::UpdateTracker& tracker);
	virtual void ProcessEngineChange(uint32_t index, rfb::Region2D& pendingRegion, rfb::UpdateTracker& tracker);

	void PollWindows(HANDLE& hookListThread, rfb::Region2D& pendingRegion, uint32_t& pollCount, bool moved);
	void PollWindow(rfb::Region2D& pendingRegion, HWND window);
	// rebuilds the desktop when the screen, the input desktop, the engine wish or the monitor changed;
	// false when the rebuild failed (the loop ends)
	bool handle_display_change(HANDLE& hookListThread, rfb::Region2D& pendingRegion,
		rfb::SimpleUpdateTracker& localTracker, rfb::ClippedUpdateTracker& clippedTracker);

	bool Looping() const { return m_looping != 0; }
	const vncCapturePacing& Pacing() const { return m_pacing; }
	const CIPC& Ipc() const { return m_ipc; }

protected:
	void* run_undetached(void* argument) override;

private:
	static DWORD WINAPI CursorWatcher(LPVOID thread);
	static DWORD WINAPI EngineWatcher(LPVOID thread);
	// wakes the capture loop as soon as the hook ring's counter moves
	static DWORD WINAPI HookRingWatcher(LPVOID thread);

	// one capture pass after a wake-up of this wait result
	void capturePass(DWORD result, rfb::Region2D& pendingRegion, rfb::SimpleUpdateTracker& localTracker,
		rfb::ClippedUpdateTracker& clippedTracker, HANDLE& hookListThread, uint32_t& pollCount, DWORD& ultra2Tick);
	void refreshCursor();
	// one log line with what this pass grabs
	void traceGrab(const rfb::Region2D& pendingRegion);
	// the cursor rectangle within the captured area
	rfb::Region2D shownCursorRect();
	void endLoop(HANDLE& hookListThread, HANDLE& cursorWatcher, HANDLE& engineWatcher);

	CIPC m_ipc;
	vncDesktop* m_desktop = nullptr;
	std::atomic<uint8_t> m_looping{0};
	std::atomic<LONG> m_lastCursorX{0};
	std::atomic<LONG> m_lastCursorY{0};
	vncServer* m_server = nullptr;
	omni_mutex m_returnLock;
	std::unique_ptr<omni_condition> m_returnSignal;
	DWORD m_returnValue = 0;
	bool m_returnSet = false;
	vncCapturePacing m_pacing;
	std::unique_ptr<CpuUsageMeter> m_meter;
	uint32_t m_viewerCursorShapes = 0;
	bool m_blitBeforeGrab = false;
	bool m_firstPassDone = false;
	bool m_paceEveryPass = false;
	DWORD m_waitTimeout = HookWaitTimeoutMs;
	DWORD m_lastMoveTick = 0;
	// the window-move check's result of this pass's engine records, and the change buffer they are read from
	bool m_windowMoved = false;
	vncChangeRings::RingView m_engineView;
	// what the capture passes grabbed, for the log's trace
	uint64_t m_grabbedPixels = 0;
	HMODULE m_cursorInfoModule = nullptr;
	BOOL(WINAPI* m_getCursorInfo)(PCURSORINFO) = nullptr;
};
