// Keeps seven system shortcuts (Alt+Tab, Alt+Esc, Alt+Space, Alt+F4, Ctrl+Esc, the Windows keys) from the
// local desktop while enabled and reports them instead, for a remote view in control of another computer.
// All trappers of a process share one low-level keyboard hook, called in the thread that installed it,
// and one queue of reports, which every active trapper's timer drains.
#pragma once

#include <QList>
#include <QMutex>
#include <QTimer>

#include <windows.h>

#include "KeyboardShortcutTrapper.h"

class WindowsKeyboardShortcutTrapper : public KeyboardShortcutTrapper
{
	Q_OBJECT
public:
	static constexpr int DrainInterval = 10;

	explicit WindowsKeyboardShortcutTrapper(QObject* parent);
	~WindowsKeyboardShortcutTrapper() override;

	void setEnabled(bool enabled) override;

	// the shortcut a keyboard event makes, NoShortcut for any other; altHeld and controlDown as the event
	// and the key state tell
	static Shortcut shortcutOf(DWORD virtualKey, WPARAM message, bool altHeld, bool controlDown);

	// for tests: whether the shared hook is installed, and how many trappers are active
	static bool isHookInstalled();
	static int activeTrapperCount();

private:
	void applyActive(bool on);
	void drainReportQueue();

	static LRESULT CALLBACK trapKeyboardProc(int code, WPARAM wParam, LPARAM lParam);

	bool m_active{false};
	QTimer m_drainTimer;

	static QMutex s_setupMutex;
	static int s_activeTrappers;
	static HHOOK s_trapHook;
	static QMutex s_queueMutex;
	static QList<Shortcut> s_reportQueue;
	static QList<Shortcut> s_heldShortcuts;

};
