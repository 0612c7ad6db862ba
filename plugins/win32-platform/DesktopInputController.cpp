#include <QDebug>

#include "DesktopInputController.h"
#include "InjectKeysym.h"


DesktopInputController::DesktopInputController(int keyPressInterval, const OpenDesktopFunction& openDesktop) :
	m_keyPressInterval(keyPressInterval),
	m_openDesktop(openDesktop),
	m_thread([this]() { run(); })
{
}



DesktopInputController::~DesktopInputController()
{
	m_stopRequested = true;
	m_queueChanged.notify_all();
	m_thread.join();
}



void DesktopInputController::pressKey(uint32_t keysym)
{
	enqueue(keysym, true);
}



void DesktopInputController::releaseKey(uint32_t keysym)
{
	enqueue(keysym, false);
}



void DesktopInputController::enqueue(uint32_t keysym, bool pressed)
{
	{
		const std::lock_guard<std::mutex> locker(m_queueMutex);
		m_queue.emplace(keysym, pressed);
	}
	m_queueChanged.notify_all();
}



void DesktopInputController::run()
{
	const auto desktop = m_openDesktop ? m_openDesktop() : OpenInputDesktop(0, FALSE, GENERIC_WRITE);
	if (desktop == nullptr)
	{
		// taken at once: the logging itself may change it
		const auto error = GetLastError();
		qCritical() << "failed to open input desktop:" << error;
		return;
	}

	if (SetThreadDesktop(desktop) == FALSE)
	{
		const auto error = GetLastError();
		qCritical() << "failed to set thread desktop:" << error;
		CloseDesktop(desktop);
		return;
	}

	ReleaseModifierKeys();

	std::unique_lock<std::mutex> locker(m_queueMutex);
	while (m_stopRequested == false || m_queue.empty() == false)
	{
		m_queueChanged.wait_for(locker, std::chrono::milliseconds(QueueWaitTimeout),
								[this]() { return m_stopRequested || m_queue.empty() == false; });
		while (m_queue.empty() == false)
		{
			const auto [keysym, pressed] = m_queue.front();
			m_queue.pop();
			InjectKeysym(keysym, pressed, false, false);
			Sleep(DWORD(m_keyPressInterval));
		}
	}
	locker.unlock();

	CloseDesktop(desktop);
}
