#include <windows.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include <omnithread.h>

#include "IntegratedVncServer.h"
#include "LogoffEventFilter.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UltraVncConfigurationWidget.h"
#include "WinVNCAppMain.h"
#include "vncClipboardFormats.h"

namespace {

// SetProcessMitigationPolicy's ProcessImageLoadPolicy with only PreferSystem32Images set
constexpr int ProcessImageLoadPolicyValue = 10;
constexpr DWORD PreferSystem32Images = 4;
// SetProcessDpiAwareness's per-monitor awareness
constexpr int PerMonitorDpiAware = 2;

using SetProcessMitigationPolicyFunction = BOOL(WINAPI*)(int policy, PVOID buffer, SIZE_T length);
using SetProcessDpiAwarenessFunction = HRESULT(WINAPI*)(int value);
using SetProcessDPIAwareFunction = BOOL(WINAPI*)();

template<class Function>
Function exported(HMODULE module, const char* name)
{
	if (module == nullptr) {
		return nullptr;
	}
	return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// each step only when the system has it: older systems and Wine lack some
void applyProcessPolicies()
{
	if (const auto setPolicy = exported<SetProcessMitigationPolicyFunction>(GetModuleHandleW(L"kernel32.dll"),
																			"SetProcessMitigationPolicy")) {
		DWORD policy = PreferSystem32Images;
		setPolicy(ProcessImageLoadPolicyValue, &policy, sizeof(policy));
	}

	const auto user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	const auto shcore = LoadLibraryExW(L"SHCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	if (const auto setAwareness = exported<SetProcessDpiAwarenessFunction>(shcore, "SetProcessDpiAwareness")) {
		setAwareness(PerMonitorDpiAware);
	} else if (const auto setAware = exported<SetProcessDPIAwareFunction>(user32, "SetProcessDPIAware")) {
		setAware();
	}
	if (shcore) {
		FreeLibrary(shcore);
	}
	if (user32) {
		FreeLibrary(user32);
	}
}

// once, when the plugin is loaded
const struct ClipboardFormatsAtLoad
{
	ClipboardFormatsAtLoad()
	{
		registerClipboardFormats();
	}
} clipboardFormatsAtLoad;

} // namespace

IntegratedVncServer::IntegratedVncServer(QObject* parent) :
	QObject(parent),
	m_configuration(TalvoCore::instance() ? &TalvoCore::config() : nullptr),
	m_bridge(m_configuration)
{
}

IntegratedVncServer::~IntegratedVncServer() = default;

QWidget* IntegratedVncServer::newConfigurationWidget()
{
	return new UltraVncConfigurationWidget(&m_configuration);
}

void IntegratedVncServer::prepare()
{
	serverAppInstance = GetModuleHandleA(nullptr);
	serverMainThreadId = GetCurrentThreadId();
	if (m_logoffEventFilter == nullptr) {
		m_logoffEventFilter = std::make_unique<LogoffEventFilter>();
	}
}

bool IntegratedVncServer::runServer(int serverPort, const Password& password)
{
	m_bridge.setServer(serverPort, password);
	if (GetServerSettings() == nullptr) {
		return false;
	}
	applyProcessPolicies();

	// talvo-server asks its VNC server thread to stop by interruption: the main routine blocks, so a
	// watcher looks for it at the session thread's pace and stops the server as the session event would
	auto* caller = QThread::currentThread();
	std::atomic<bool> returned{false};
	std::thread watcher([caller, &returned] {
		while (returned == false) {
			if (caller && caller->isInterruptionRequested()) {
				requestServerStop();
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(SessionPollPeriod));
		}
	});

	bool result = false;
	{
		// the server's locks and conditions give the calling thread an omnithread object of its own: made
		// here, it is released here, with its handles, instead of staying behind for the process's life
		omni_thread::ensure_self self;
		result = WinVNCAppMain() == 1;
	}
	returned = true;
	watcher.join();
	return result;
}
