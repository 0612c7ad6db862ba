// A native top-level window that records the key messages it receives, as "down NAME" and "up NAME" (the
// system key messages of Alt combinations alike), for tests that type into it. It stays on top at a fixed
// place, so that moving the X pointer into it gives it the keyboard focus.
#pragma once

#include <QMap>
#include <QRect>
#include <QStringList>

#include <windows.h>

class KeyRecordingWindow
{
public:
	static constexpr QRect Area{100, 100, 400, 300};

	KeyRecordingWindow()
	{
		static const auto windowClass = registerClass();
		m_window = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(uintptr_t(windowClass)), L"key recorder",
								   WS_POPUP | WS_VISIBLE, Area.x(), Area.y(), Area.width(), Area.height(), nullptr,
								   nullptr, GetModuleHandleW(nullptr), nullptr);
		s_keys.clear();
		if (m_window != nullptr)
		{
			SetForegroundWindow(m_window);
			SetFocus(m_window);
		}
	}

	~KeyRecordingWindow()
	{
		if (m_window != nullptr)
		{
			DestroyWindow(m_window);
		}
	}

	KeyRecordingWindow(const KeyRecordingWindow&) = delete;
	KeyRecordingWindow& operator=(const KeyRecordingWindow&) = delete;

	bool isValid() const
	{
		return m_window != nullptr;
	}

	static QStringList keys()
	{
		return s_keys;
	}

	static void clear()
	{
		s_keys.clear();
	}

	// the recorded keys without those of key name
	static QStringList keysWithout(const QString& name)
	{
		auto keys = s_keys;
		keys.removeAll(QStringLiteral("down ") + name);
		keys.removeAll(QStringLiteral("up ") + name);
		return keys;
	}

	static QString keyName(WPARAM virtualKey)
	{
		static const QMap<WPARAM, QString> names{
			{VK_TAB, QStringLiteral("Tab")}, {VK_ESCAPE, QStringLiteral("Esc")}, {VK_SPACE, QStringLiteral("Space")},
			{VK_F4, QStringLiteral("F4")}, {VK_MENU, QStringLiteral("Alt")}, {VK_LMENU, QStringLiteral("Alt")},
			{VK_CONTROL, QStringLiteral("Ctrl")}, {VK_LCONTROL, QStringLiteral("Ctrl")},
			{VK_LWIN, QStringLiteral("Win")}, {VK_RWIN, QStringLiteral("Win")}};
		if (virtualKey >= 'A' && virtualKey <= 'Z')
		{
			return QString(QChar(char(virtualKey)));
		}
		return names.value(virtualKey, QStringLiteral("0x%1").arg(virtualKey, 2, 16, QLatin1Char('0')));
	}

private:
	static ATOM registerClass()
	{
		WNDCLASSW windowClass{};
		windowClass.lpfnWndProc = windowProc;
		windowClass.hInstance = GetModuleHandleW(nullptr);
		windowClass.lpszClassName = L"TalvoTestKeyRecorder";
		return RegisterClassW(&windowClass);
	}

	static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
	{
		switch (message)
		{
		case WM_KEYDOWN:
		case WM_SYSKEYDOWN:
			s_keys.append(QStringLiteral("down ") + keyName(wParam));
			// no system menu, no closing on Alt+F4: the window only listens
			return 0;
		case WM_KEYUP:
		case WM_SYSKEYUP:
			s_keys.append(QStringLiteral("up ") + keyName(wParam));
			return 0;
		default:
			return DefWindowProcW(window, message, wParam, lParam);
		}
	}

	HWND m_window{nullptr};
	static inline QStringList s_keys;

};
