#include "WindowsKeyboardShortcutTrapper.h"

QMutex WindowsKeyboardShortcutTrapper::s_setupMutex;
int WindowsKeyboardShortcutTrapper::s_activeTrappers = 0;
HHOOK WindowsKeyboardShortcutTrapper::s_trapHook = nullptr;
QMutex WindowsKeyboardShortcutTrapper::s_queueMutex;
QList<KeyboardShortcutTrapper::Shortcut> WindowsKeyboardShortcutTrapper::s_reportQueue;
QList<KeyboardShortcutTrapper::Shortcut> WindowsKeyboardShortcutTrapper::s_heldShortcuts;

WindowsKeyboardShortcutTrapper::WindowsKeyboardShortcutTrapper(QObject* parent) :
	KeyboardShortcutTrapper(parent),
	m_drainTimer(this)
{
	connect(&m_drainTimer, &QTimer::timeout, this, &WindowsKeyboardShortcutTrapper::drainReportQueue);
}



WindowsKeyboardShortcutTrapper::~WindowsKeyboardShortcutTrapper()
{
	if (m_active)
	{
		applyActive(false);
	}
}



void WindowsKeyboardShortcutTrapper::setEnabled(bool enabled)
{
	if (enabled != m_active)
	{
		applyActive(enabled);
	}
}



KeyboardShortcutTrapper::Shortcut WindowsKeyboardShortcutTrapper::shortcutOf(DWORD virtualKey, WPARAM message,
																			  bool altHeld, bool controlDown)
{
	switch (virtualKey)
	{
	case VK_ESCAPE:
		if (controlDown)
		{
			return Shortcut::CtrlEsc;
		}
		return altHeld ? Shortcut::AltEsc : Shortcut::NoShortcut;
	case VK_TAB:
		return altHeld ? Shortcut::AltTab : Shortcut::NoShortcut;
	case VK_SPACE:
		return altHeld ? Shortcut::AltSpace : Shortcut::NoShortcut;
	case VK_F4:
		return altHeld ? Shortcut::AltF4 : Shortcut::NoShortcut;
	case VK_LWIN:
	case VK_RWIN:
		// with Alt held a press comes as a system key press, and is a press all the same
		return message == WM_KEYDOWN || message == WM_SYSKEYDOWN ? Shortcut::SuperKeyDown : Shortcut::SuperKeyUp;
	default:
		return Shortcut::NoShortcut;
	}
}



bool WindowsKeyboardShortcutTrapper::isHookInstalled()
{
	const QMutexLocker locker(&s_setupMutex);
	return s_trapHook != nullptr;
}



int WindowsKeyboardShortcutTrapper::activeTrapperCount()
{
	const QMutexLocker locker(&s_setupMutex);
	return s_activeTrappers;
}



void WindowsKeyboardShortcutTrapper::applyActive(bool on)
{
	const QMutexLocker locker(&s_setupMutex);

	m_active = on;

	if (on)
	{
		if (s_activeTrappers == 0 && s_trapHook == nullptr)
		{
			s_trapHook = SetWindowsHookExW(WH_KEYBOARD_LL, trapKeyboardProc, GetModuleHandleW(nullptr), 0);
		}
		m_drainTimer.start(DrainInterval);
		++s_activeTrappers;
	}
	else
	{
		// a disabled trapper reports nothing more: what is queued goes to the active ones
		m_drainTimer.stop();
		--s_activeTrappers;
		if (s_activeTrappers == 0)
		{
			UnhookWindowsHookEx(s_trapHook);
			s_trapHook = nullptr;
		}
	}
}



void WindowsKeyboardShortcutTrapper::drainReportQueue()
{
	QList<Shortcut> reports;
	{
		const QMutexLocker locker(&s_queueMutex);
		reports.swap(s_reportQueue);
	}

	for (const auto shortcut : std::as_const(reports))
	{
		Q_EMIT shortcutTrapped(shortcut);
	}
}



LRESULT CALLBACK WindowsKeyboardShortcutTrapper::trapKeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
	if (code != HC_ACTION)
	{
		return CallNextHookEx(s_trapHook, code, wParam, lParam);
	}

	const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
	const auto controlDown = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
	// keys pressed or released with Alt held come as system key messages; some systems set only that
	// and not the Alt flag of the event
	const auto altHeld = (event->flags & LLKHF_ALTDOWN) != 0 || wParam == WM_SYSKEYDOWN || wParam == WM_SYSKEYUP;

	QMutexLocker locker(&s_queueMutex);

	if (event->vkCode == VK_LWIN || event->vkCode == VK_RWIN)
	{
		s_heldShortcuts.removeAll(Shortcut::SuperKeyDown);
		s_heldShortcuts.removeAll(Shortcut::SuperKeyUp);
	}

	const auto shortcut = shortcutOf(event->vkCode, wParam, altHeld, controlDown);
	if (shortcut == Shortcut::NoShortcut)
	{
		locker.unlock();
		return CallNextHookEx(s_trapHook, code, wParam, lParam);
	}

	if (s_heldShortcuts.contains(shortcut))
	{
		s_heldShortcuts.removeAll(shortcut);
	}
	else
	{
		s_reportQueue.append(shortcut);
		s_heldShortcuts.append(shortcut);
	}

	return 1;
}
