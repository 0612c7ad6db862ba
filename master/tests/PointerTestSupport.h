// The start of the console's widget tests on an X display of their own, driven by XTEST input: the
// display is made before the application connects to one, and the tests click where widgets are.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "SandboxedTestMain.h"
#include "VirtualDisplay.h"

namespace PointerTestSupport {

constexpr auto DisplayErrorVariable = "TALVO_TEST_DISPLAY_ERROR";
constexpr unsigned int LeftButton = 1;
constexpr unsigned int MiddleButton = 2;

// true when the application runs on the test's display; a test skips otherwise
inline bool onDisplay()
{
	return QGuiApplication::platformName() == QLatin1String("xcb");
}

inline QString displayError()
{
	return QStringLiteral("no virtual display: ") + qEnvironmentVariable(DisplayErrorVariable);
}

// call in main before the application starts
inline void useDisplay(const VirtualDisplay& display)
{
	if (display.isValid())
	{
		qputenv("DISPLAY", display.name().toLatin1());
		qputenv("QT_QPA_PLATFORM", "xcb");
	}
	else
	{
		qputenv(DisplayErrorVariable, display.error().toUtf8());
	}
}

// In a test function: skips it where the application does not run on the test's display, else starts
// the classroom's students with their files in the directory, failing where they do not start.
#define START_CLASSROOM_ON_DISPLAY(classroom, directory, students) \
	do \
	{ \
		if (PointerTestSupport::onDisplay() == false) \
		{ \
			QSKIP(qPrintable(PointerTestSupport::displayError())); \
		} \
		QVERIFY((directory).isValid()); \
		const auto startError = (classroom).start((students), (directory).path()); \
		QVERIFY2(startError.isEmpty(), qPrintable(startError)); \
	} \
	while (false)

// The main function of a console widget test: the display is made before the application, which
// connects to one when it starts, and the test reaches it through its static s_display.
template<class Test>
int runOnVirtualDisplay(int argc, char* argv[])
{
	VirtualDisplay display;
	useDisplay(display);
	Test::s_display = &display;
	return runSandboxedTest<Test, QApplication>(argc, argv, TalvoCore::Component::Master);
}

inline QPoint itemCentre(const QAbstractItemView* view, const QModelIndex& index)
{
	return view->viewport()->mapToGlobal(view->visualRect(index).center());
}

// Waits until the widget's window is the topmost at that point of the screen as the X server has it:
// a window just closed may still be mapped there for a moment and take the click.
inline bool waitUntilOnTop(VirtualDisplay& display, const QWidget* widget, QPoint globalPosition, int timeout)
{
	const auto target = VirtualDisplay::WindowId(widget->window()->winId());
	return QTest::qWaitFor([&]() {
		const auto windows = display.viewableWindows();
		for (auto it = windows.crbegin(); it != windows.crend(); ++it)
		{
			if (display.windowGeometry(*it).contains(globalPosition))
			{
				return *it == target;
			}
		}
		return false;
	}, timeout);
}

// clicks at a point of the widget once nothing covers it there
inline bool clickAt(VirtualDisplay& display, const QWidget* widget, QPoint globalPosition, unsigned int button, int timeout)
{
	if (waitUntilOnTop(display, widget, globalPosition, timeout) == false)
	{
		return false;
	}
	display.movePointer(globalPosition);
	display.clickButton(button);
	return true;
}

inline bool clickItem(VirtualDisplay& display, const QAbstractItemView* view, const QModelIndex& index, unsigned int button,
					  int timeout)
{
	return clickAt(display, view, itemCentre(view, index), button, timeout);
}

// clicks a button with the left mouse button and waits until the button has taken the click
inline bool clickButton(VirtualDisplay& display, QAbstractButton* button, int timeout)
{
	QSignalSpy clicked(button, &QAbstractButton::clicked);
	// where the button is once pending layout changes have moved it
	QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
	return clickAt(display, button, button->mapToGlobal(button->rect().center()), LeftButton, timeout) &&
		   QTest::qWaitFor([&clicked]() { return clicked.count() > 0; }, timeout);
}

}
