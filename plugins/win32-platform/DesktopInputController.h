// Sends key strokes on the input desktop (the one that receives input, the log-on screen's included)
// from a worker thread of its own: callers queue keysyms and return at once; the destructor waits until
// every queued key has been sent.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

#include <windows.h>

class DesktopInputController : public QObject
{
	Q_OBJECT
public:
	// opens the input desktop for the worker: OpenInputDesktop unless a test fails it
	using OpenDesktopFunction = std::function<HDESK()>;

	static constexpr uint32_t Return = 0xff0d;
	static constexpr uint32_t Tab = 0xff09;
	static constexpr uint32_t Delete = 0xffff;
	// how long the worker waits for keys before it looks at the stop request again
	static constexpr int QueueWaitTimeout = 100;

	explicit DesktopInputController(int keyPressInterval, const OpenDesktopFunction& openDesktop = {});
	~DesktopInputController() override;

	DesktopInputController(const DesktopInputController&) = delete;
	DesktopInputController& operator=(const DesktopInputController&) = delete;

	void pressKey(uint32_t keysym);
	void releaseKey(uint32_t keysym);

	void pressAndReleaseKey(uint32_t keysym)
	{
		pressKey(keysym);
		releaseKey(keysym);
	}
	void pressAndReleaseKey(QChar character)
	{
		pressAndReleaseKey(uint32_t(character.unicode()));
	}
	void pressAndReleaseKey(QLatin1Char character)
	{
		pressAndReleaseKey(uint32_t(uchar(character.toLatin1())));
	}

private:
	void enqueue(uint32_t keysym, bool pressed);
	void run();

	std::mutex m_queueMutex;
	std::queue<std::pair<uint32_t, bool>> m_queue;
	std::condition_variable m_queueChanged;
	std::atomic<bool> m_stopRequested{false};
	const int m_keyPressInterval;
	const OpenDesktopFunction m_openDesktop;
	std::thread m_thread;

};
