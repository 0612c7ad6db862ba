// Starts the desktop the way the server does, on the desktop this process was started on, and reports
// for its test: the start-up's result, what the first capture left in the back buffer against the scene,
// which engine and hook window there are, and the capture settings afterwards; or the process's handle
// count around many desktops. Usage:
//   ivnc-desktop-probe startup [--driver] [--application] [--no-scene] [--rounds N]
//   ivnc-desktop-probe handles ROUNDS
//   ivnc-desktop-probe stalled-restart (the restart event reset under a running capture loop)
//   ivnc-desktop-probe lock-order held|unheld (a change handed to the server with or without the update lock)
//   ivnc-desktop-probe resize WIDTH HEIGHT (in a Wine virtual desktop, which the mode change resizes)
#include "IvncProbeOutput.h"
#include "IvncScene.h"
#include "LockOrder.h"
#include "ScreenCapture.h"
#include "ServerSettings.h"
#include "vncDesktop.h"
#include "vncDesktopThread.h"
#include "vncServer.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD FirstPassBound = 60000;
constexpr DWORD ResizeBound = 20000;
constexpr uint32_t StalledRestartWaitMs = 300;

// a real server that tells when the first capture has been handed over
class ProbeServer : public vncServer
{
public:
	ProbeServer() : m_ready(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
	~ProbeServer() override
	{
		CloseHandle(m_ready);
		CloseHandle(m_resized);
	}
	void SetDesktopReady(int ready) override
	{
		vncServer::SetDesktopReady(ready);
		SetEvent(m_ready);
	}
	void SetNewSWSize(long width, long height, bool desktopResized) override
	{
		vncServer::SetNewSWSize(width, height, desktopResized);
		probeSay("new-size %ld %ld %d", width, height, desktopResized ? 1 : 0);
		SetEvent(m_resized);
	}
	void KillAuthClients() override
	{
		vncServer::KillAuthClients();
		++disconnects;
	}
	void UpdatePalette(bool lock) override
	{
		vncServer::UpdatePalette(lock);
		++palettes;
	}
	void UpdateLocalFormat(bool lock) override
	{
		vncServer::UpdateLocalFormat(lock);
		++localFormats;
	}
	bool waitReady(DWORD bound) { return WaitForSingleObject(m_ready, bound) == WAIT_OBJECT_0; }
	bool waitResized(DWORD bound) { return WaitForSingleObject(m_resized, bound) == WAIT_OBJECT_0; }
	void rearm() { ResetEvent(m_ready); }

	std::atomic<int> disconnects{0};
	std::atomic<int> palettes{0};
	std::atomic<int> localFormats{0};

private:
	HANDLE m_ready;
	HANDLE m_resized = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

int channelBits(uint16_t max)
{
	int bits = 0;
	for (; max != 0; max >>= 1) {
		bits += max & 1;
	}
	return bits;
}

uint32_t localPixel(uint32_t rgb, const rfbPixelFormat& f)
{
	const uint32_t r = (rgb >> 16) & 0xFF;
	const uint32_t g = (rgb >> 8) & 0xFF;
	const uint32_t b = rgb & 0xFF;
	return (r >> (8 - channelBits(f.redMax))) << f.redShift | (g >> (8 - channelBits(f.greenMax))) << f.greenShift |
		   (b >> (8 - channelBits(f.blueMax))) << f.blueShift;
}

// pixels of the scene (outside its text) that the back buffer holds differently
int sceneMismatches(vncDesktop& desktop)
{
	omni_mutex_lock locker(desktop.GetUpdateLock());
	const vncScreenInfo& info = desktop.ScreenInfo();
	const uint8_t* back = desktop.Buffer().BackBuffer();
	if (back == nullptr) {
		return -1;
	}
	const uint32_t bytes = info.format.bitsPerPixel / 8u;
	const uint32_t row = desktop.Buffer().BytesPerRow();
	int mismatches = 0;
	for (int y = 0; y < IvncScene::Height; ++y) {
		for (int x = 0; x < IvncScene::Width; ++x) {
			if (IvncScene::inTextArea(x, y)) {
				continue;
			}
			uint32_t value = 0;
			std::memcpy(&value, back + size_t(IvncScene::Top + y) * row + size_t(IvncScene::Left + x) * bytes, bytes);
			if (value != localPixel(IvncScene::colourAt(x, y), info.format)) {
				++mismatches;
			}
		}
	}
	return mismatches;
}

int startup(int argc, char** argv)
{
	ServerSettings& settings = serverSettings();
	bool scene = true;
	int rounds = 1;
	for (int i = 2; i < argc; ++i) {
		const std::string option = argv[i];
		if (option == "--driver") {
			settings.EnableDriver = 1;
		} else if (option == "--application") {
			settings.ServiceMode = 0;
		} else if (option == "--no-scene") {
			scene = false;
		} else if (option == "--rounds" && i + 1 < argc) {
			rounds = std::atoi(argv[++i]);
		}
	}
	vncDesktopTimings::current().settleBeforeStartupMs = 0;
	char name[256] {};
	DWORD needed = 0;
	GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, name, sizeof(name) - 1, &needed);
	probeSay("desktop %s", name);
	ProbeServer server;
	for (int round = 1; round <= rounds; ++round) {
		server.rearm();
		auto* desktop = new vncDesktop();
		const DWORD result = desktop->Init(&server);
		probeSay("round %d result %lu", round, static_cast<unsigned long>(result));
		if (result == 0) {
			probeSay("ready %d", server.waitReady(FirstPassBound) ? 1 : 0);
			if (scene) {
				probeSay("scene-mismatches %d", sceneMismatches(*desktop));
			}
			probeSay("engine %d notdefault %d hookwindow %d", desktop->Engine() != nullptr ? 1 : 0,
				desktop->NotDefaultDesktop() ? 1 : 0, desktop->HookWindow() != nullptr ? 1 : 0);
		}
		probeSay("settings driver=%d hook=%d pollfull=%d turbo=%d restore=%d", int(settings.EnableDriver),
			int(settings.EnableHook), int(settings.PollFullScreen), int(settings.TurboMode), server.RestorePending() ? 1 : 0);
		delete desktop;
		probeSay("alive %d disconnects %d", int(desktopAlive), int(server.disconnects));
	}
	return 0;
}

int handles(int argc, char** argv)
{
	const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
	vncDesktopTimings& timings = vncDesktopTimings::current();
	timings.settleBeforeStartupMs = 0;
	timings.finalPauseMs = 0;
	timings.threadEndPollMs = 10;
	ProbeServer server;
	auto round = [&server]() {
		server.rearm();
		auto* desktop = new vncDesktop();
		const DWORD result = desktop->Init(&server);
		const bool ready = result == 0 && server.waitReady(FirstPassBound);
		delete desktop;
		return ready;
	};
	// the first desktop loads what stays loaded (window classes, libraries, GDI caches)
	if (!round()) {
		probeSay("warm-up failed");
		return 1;
	}
	DWORD before = 0;
	GetProcessHandleCount(GetCurrentProcess(), &before);
	int failed = 0;
	for (int i = 0; i < rounds; ++i) {
		failed += round() ? 0 : 1;
	}
	DWORD after = 0;
	GetProcessHandleCount(GetCurrentProcess(), &after);
	probeSay("failed %d", failed);
	probeSay("handles before %lu after %lu", static_cast<unsigned long>(before), static_cast<unsigned long>(after));
	return 0;
}

int stalledRestart()
{
	vncDesktopTimings& timings = vncDesktopTimings::current();
	timings.settleBeforeStartupMs = 0;
	timings.restartWaitMs = StalledRestartWaitMs;
	ProbeServer server;
	auto* desktop = new vncDesktop();
	const DWORD result = desktop->Init(&server);
	probeSay("result %lu", static_cast<unsigned long>(result));
	if (result == 0 && server.waitReady(FirstPassBound)) {
		const int before = server.disconnects;
		// as a hook-window thread that never reports its window would leave it
		ResetEvent(desktop->RestartEvent());
		const DWORD started = GetTickCount();
		// the loop drops the viewers first, then ends its watchers and its thread
		while ((server.disconnects == before || desktopThreadRunning != 0) && GetTickCount() - started < FirstPassBound) {
			Sleep(10);
		}
		probeSay("loop ended %d running %d", server.disconnects - before, int(desktopThreadRunning));
	}
	delete desktop;
	return 0;
}

int lockOrder(int argc, char** argv)
{
	const bool held = argc > 2 && std::strcmp(argv[2], "held") == 0;
	LockOrder::setEnforced(true);
	ProbeServer server;
	const rfb::Region2D region(0, 0, 16, 16);
	if (held) {
		const LockOrder::UpdateLockHeld updateLock;
		server.GetChangeTracker().add_changed(region);
	} else {
		server.GetChangeTracker().add_changed(region);
	}
	probeSay("%s passed", held ? "held" : "unheld");
	return 0;
}

int resize(int argc, char** argv)
{
	if (argc < 4) {
		return 2;
	}
	const int width = std::atoi(argv[2]);
	const int height = std::atoi(argv[3]);
	vncDesktopTimings& timings = vncDesktopTimings::current();
	timings.settleBeforeStartupMs = 0;
	timings.restartPauseMs = 0;
	ProbeServer server;
	auto* desktop = new vncDesktop();
	const DWORD result = desktop->Init(&server);
	probeSay("result %lu", static_cast<unsigned long>(result));
	if (result == 0 && server.waitReady(FirstPassBound)) {
		const vncScreenInfo before = desktop->ScreenInfo();
		probeSay("before %d %d", int(before.framebufferWidth), int(before.framebufferHeight));
		DEVMODEA mode {};
		mode.dmSize = sizeof(mode);
		mode.dmPelsWidth = DWORD(width);
		mode.dmPelsHeight = DWORD(height);
		mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
		probeSay("mode-change %ld", ChangeDisplaySettingsA(&mode, 0));
		probeSay("metrics %d %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
		probeSay("resized %d", server.waitResized(ResizeBound) ? 1 : 0);
		{
			omni_mutex_lock locker(desktop->GetUpdateLock());
			const vncScreenInfo after = desktop->ScreenInfo();
			probeSay("after %d %d", int(after.framebufferWidth), int(after.framebufferHeight));
			probeSay("buffer %u", desktop->Buffer().BackBufferSize());
		}
		probeSay("palette %d local-format %d", int(server.palettes), int(server.localFormats));
		ChangeDisplaySettingsA(nullptr, 0);
	}
	delete desktop;
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	// a probe started through another program (a Wine virtual desktop) reports into a file
	if (const char* out = std::getenv("IVNC_PROBE_OUT")) {
		if (std::freopen(out, "w", stdout) == nullptr) {
			return 3;
		}
	}
	QCoreApplication application(argc, argv);
	qInstallMessageHandler(probeLogHandler);
	ServerSettings settings;
	setServerSettings(&settings);
	settings.EnableDriver = 0;
	int status = 2;
	if (argc >= 2 && std::strcmp(argv[1], "startup") == 0) {
		status = startup(argc, argv);
	} else if (argc >= 2 && std::strcmp(argv[1], "handles") == 0) {
		status = handles(argc, argv);
	} else if (argc >= 2 && std::strcmp(argv[1], "stalled-restart") == 0) {
		status = stalledRestart();
	} else if (argc >= 2 && std::strcmp(argv[1], "lock-order") == 0) {
		status = lockOrder(argc, argv);
	} else if (argc >= 2 && std::strcmp(argv[1], "resize") == 0) {
		status = resize(argc, argv);
	} else {
		probeSay("usage: ivnc-desktop-probe startup [--driver] [--application] [--no-scene] [--rounds N] | handles N");
	}
	setServerSettings(nullptr);
	probeSay("end");
	return status;
}
