#include "KeyboardHelper.h"

#include "InjectKeysym.h"
#include "OsVersionInfo.h"
#include "ProgramDirectory.h"
#include "ServerSettings.h"
#include "comm_serv.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr const char* HelperFileName = "\\uvnckeyboardhelper.exe";
constexpr int HelperPathSize = 260;
constexpr unsigned char HandshakeRequest = 12;
constexpr int HandshakeAttempts = 6;
constexpr int HandshakeAnswered = 5;
constexpr int HandshakeSeconds = 1;
// restarts of a helper that stopped answering before the bridge gives up until the next start
constexpr int RestartLimit = 3;
// a check waits for a running exchange this many times 100 ms at most
constexpr int CheckWaitRounds = 20;
constexpr DWORD CheckWaitStepMs = 100;
constexpr int KeyMessageSize = 8;

enum Exchange : int
{
	ExchangeIdle = 0,
	ExchangeCheck = 1,
	ExchangeKey = 2,
	ExchangeStart = 4,
};

std::atomic<int> helperStarted{0};
std::atomic<int> restartCount{0};
std::atomic<int> waitCount{0};
std::atomic<int> exchangeFlag{ExchangeIdle};

// the three channels; a caller holds its own reference while it talks, so that a restart on another
// thread never frees a channel in use
std::mutex channelsLock;
std::shared_ptr<comm_serv> keyEventChannel;
std::shared_ptr<comm_serv> stopEventChannel;
std::shared_ptr<comm_serv> startEventChannel;

// Windows 8 and 8.1 only, as the process's version record classifies it
bool bridgeApplies()
{
	return osVersionInfo()->isWin8 != 0;
}

void destroyChannels()
{
	std::lock_guard<std::mutex> locker(channelsLock);
	keyEventChannel.reset();
	stopEventChannel.reset();
	startEventChannel.reset();
}

bool handshake()
{
	std::shared_ptr<comm_serv> channel;
	{
		std::lock_guard<std::mutex> locker(channelsLock);
		channel = startEventChannel;
	}
	if (!channel) {
		return false;
	}
	for (int attempt = 1; attempt <= HandshakeAttempts; ++attempt) {
		unsigned char reply = 0;
		channel->CallWithTimeout(&HandshakeRequest, &reply, HandshakeSeconds);
		if (attempt <= HandshakeAnswered && reply == HandshakeRequest) {
			return true;
		}
	}
	return false;
}

// asks a running helper to end: else every restart would leave one more elevated helper behind
void signalStop()
{
	std::lock_guard<std::mutex> locker(channelsLock);
	if (stopEventChannel) {
		HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Global\\stop_eventevent_IN");
		if (event) {
			SetEvent(event);
			CloseHandle(event);
		}
	}
}

// makes the channels, starts the helper and shakes hands; destroys the channels on any failure
bool connectHelper()
{
	auto keyEvent = std::make_unique<comm_serv>();
	auto stopEvent = std::make_unique<comm_serv>();
	auto startEvent = std::make_unique<comm_serv>();
	const bool made = keyEvent->Init("keyEvent", KeyMessageSize, 0, false, true)
		&& stopEvent->Init("stop_event", 0, 0, false, true) && startEvent->Init("start_event", 1, 1, false, true);
	{
		std::lock_guard<std::mutex> locker(channelsLock);
		keyEventChannel = std::move(keyEvent);
		stopEventChannel = std::move(stopEvent);
		startEventChannel = std::move(startEvent);
	}
	const bool launched = made && LaunchKeyboardHelper();
	if (launched && handshake()) {
		return true;
	}
	if (launched) {
		signalStop();
	}
	destroyChannels();
	return false;
}


// Waits for a running exchange to end, at most CheckWaitRounds times 100 ms, and takes the flag. False when
// it stayed taken: the channels a key message uses must not be replaced under it; the next tick tries again.
bool takeExchange(int exchange)
{
	waitCount = 0;
	int idle = ExchangeIdle;
	while (!exchangeFlag.compare_exchange_strong(idle, exchange)) {
		idle = ExchangeIdle;
		if (++waitCount > CheckWaitRounds) {
			return false;
		}
		Sleep(CheckWaitStepMs);
	}
	return true;
}

} // namespace

bool keyboardHelperExchangeIdle()
{
	return exchangeFlag == ExchangeIdle;
}

void setKeyboardHelperExchangeIdle()
{
	exchangeFlag = ExchangeIdle;
}

void StartKeyboardHelper()
{
	// the helper decides key by key whether it takes one
	SetVirtualKeyRoute(keyboardHelperTakesKey);
	if (!bridgeApplies() || serverSettings().EnableWin8Helper == 0) {
		return;
	}
	if (!takeExchange(ExchangeStart)) {
		return;
	}
	helperStarted = 1;
	restartCount = 0;
	connectHelper();
	exchangeFlag = ExchangeIdle;
}

void CheckKeyboardHelper()
{
	if (!bridgeApplies() || restartCount > RestartLimit) {
		return;
	}
	if (!takeExchange(ExchangeCheck)) {
		return;
	}
	std::shared_ptr<comm_serv> channel;
	{
		std::lock_guard<std::mutex> locker(channelsLock);
		channel = startEventChannel;
	}
	if (channel) {
		unsigned char reply = 0;
		channel->CallWithTimeout(&HandshakeRequest, &reply, HandshakeSeconds);
		if (reply == HandshakeRequest) {
			restartCount = 0;
			exchangeFlag = ExchangeIdle;
			return;
		}
	}
	if (restartCount < RestartLimit) {
		RestartKeyboardHelper();
		++restartCount;
	} else {
		// the last restart failed too: give up until the next start, without launching one more helper
		signalStop();
		destroyChannels();
		restartCount = RestartLimit + 1;
	}
	exchangeFlag = ExchangeIdle;
}

void RestartKeyboardHelper()
{
	signalStop();
	destroyChannels();
	connectHelper();
}

void StopKeyboardHelper()
{
	if (!bridgeApplies()) {
		return;
	}
	const bool taken = takeExchange(ExchangeStart);
	signalStop();
	destroyChannels();
	helperStarted = 0;
	if (taken) {
		exchangeFlag = ExchangeIdle;
	}
}

bool LaunchKeyboardHelper()
{
	char path[HelperPathSize];
	if (std::snprintf(path, sizeof(path), "%s%s", programDirectory, HelperFileName) >= int(sizeof(path))) {
		return false;
	}
	FILE* file = std::fopen(path, "rb");
	if (!file) {
		return false;
	}
	std::fclose(file);
	SHELLEXECUTEINFOA info = {};
	info.cbSize = sizeof(info);
	info.lpVerb = "runas";
	info.lpFile = path;
	info.lpParameters = "";
	info.nShow = SW_HIDE;
	return ShellExecuteExA(&info);
}

bool keyboardHelperTakesKey(uint8_t virtualKey, uint8_t scanCode, uint32_t flags)
{
	if (!bridgeApplies() || !helperStarted) {
		return false;
	}
	int idle = ExchangeIdle;
	if (!exchangeFlag.compare_exchange_strong(idle, ExchangeKey)) {
		return false;
	}
	bool taken = false;
	const bool leftModifierDown = (GetKeyState(VK_LMENU) & 0x8000) || (GetKeyState(VK_LCONTROL) & 0x8000)
		|| (GetKeyState(VK_LWIN) & 0x8000);
	if (leftModifierDown) {
		std::shared_ptr<comm_serv> channel;
		{
			std::lock_guard<std::mutex> locker(channelsLock);
			channel = keyEventChannel;
		}
		// a channel marked not ready no longer takes keys: they go to keybd_event, since a dropped
		// release would leave Alt, Ctrl or Windows held down
		if (channel && channel->ready()) {
			unsigned char message[KeyMessageSize] = {virtualKey, scanCode, 0, 0};
			std::memcpy(message + 4, &flags, sizeof(flags));
			taken = channel->Call(message, nullptr);
		}
	}
	exchangeFlag = ExchangeIdle;
	return taken;
}

int keyboardHelperRestartCount()
{
	return restartCount;
}

bool keyboardHelperConnected()
{
	std::lock_guard<std::mutex> locker(channelsLock);
	return keyEventChannel && startEventChannel && keyEventChannel->ready();
}
