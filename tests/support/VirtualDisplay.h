// An X server of a test's own (Xvfb, or another X server such as Xvnc) with the XTEST extension: keys typed
// here reach a window as from a keyboard.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>

class VirtualDisplay
{
public:
	using WindowId = unsigned long;

	// The X server to start: a program that takes -displayfd and -nolisten as Xvfb does, with the
	// arguments that give its screen.
	struct Server
	{
		QString program{QStringLiteral("Xvfb")};
		QStringList arguments{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")};
	};

	VirtualDisplay();
	explicit VirtualDisplay(const Server& server);
	~VirtualDisplay();

	VirtualDisplay(const VirtualDisplay&) = delete;
	VirtualDisplay& operator=(const VirtualDisplay&) = delete;

	bool isValid() const
	{
		return m_error.isEmpty();
	}

	const QString& error() const
	{
		return m_error;
	}

	// The display name for DISPLAY, such as ":3".
	const QString& name() const
	{
		return m_name;
	}

	// The X server's process.
	qint64 processId() const
	{
		return m_server.processId();
	}

	// The viewable top-level windows, in stacking order from the bottom.
	QList<WindowId> viewableWindows();

	// The titles of the viewable top-level windows.
	QStringList windowTitles();

	// A viewable top-level window with the given title, or 0.
	WindowId findWindow(const QString& title);
	WindowId waitForWindow(const QString& title, int timeout);
	bool waitForWindowGone(const QString& title, int timeout);

	// Gives the window the keyboard (there is no window manager to do that) and types the keys;
	// each entry is one key or a chord of key names such as "Alt_L+y".
	void typeKeys(WindowId window, const QStringList& keys);

	// The pointer through XTEST, as from a mouse: moves to a position of the root window, presses or
	// releases a button (1 left, 2 middle, 3 right) where it is, or clicks one there.
	void movePointer(QPoint position);
	// Where the pointer is on the root window, as the X server has it, whoever moved it.
	QPoint pointerPosition();
	void pressButton(unsigned int button);
	void releaseButton(unsigned int button);
	void clickButton(unsigned int button);
	// holds a key, such as "Shift_L", until it is released, for a modifier during pointer input
	void pressKey(const QString& keyName);
	void releaseKey(const QString& keyName);

	// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW): the
	// program decides, so it may refuse.
	void closeWindow(WindowId window);

	// A viewable window of this display connection, so of another client than the test's widgets,
	// that takes note of the keys it receives.
	WindowId createWindow(const QString& title);
	// The key presses that reached a window of createWindow since the last call.
	int takeKeyPresses(WindowId window);

	// The window's rectangle on the root window, as the X server has it.
	QRect windowGeometry(WindowId window);

	// What the screen shows now, windows included; a null image without a display.
	QImage grabRoot();
	// Paints the root window's background in one colour.
	void setRootColour(const QColor& colour);
	// Makes the picture the root window's background, from its top left corner.
	void setRootImage(const QImage& image);
	// The X screen saver's time-out in seconds; -1 without a display.
	int screenSaverTimeout();

private:
	using FakeKeyEvent = int (*)(void*, unsigned int, int, unsigned long);
	using FakeButtonEvent = int (*)(void*, unsigned int, int, unsigned long);
	using FakeMotionEvent = int (*)(void*, int, int, int, unsigned long);

	static constexpr int StartTimeout = 10000;
	static constexpr int PollInterval = 50;
	static constexpr long MaximumTitleLength = 1024;
	static constexpr int WindowWidth = 200;
	static constexpr int WindowHeight = 100;

	unsigned int keycode(const QString& keyName);
	QString windowTitle(WindowId window);

	QProcess m_server;
	void* m_xtest{nullptr};
	FakeKeyEvent m_fakeKeyEvent{nullptr};
	FakeButtonEvent m_fakeButtonEvent{nullptr};
	FakeMotionEvent m_fakeMotionEvent{nullptr};
	void* m_display{nullptr};
	QString m_name;
	QString m_error;

};
