// A remote screen widget on a virtual X display of the test's own: focus and the keyboard grab as
// another X client sees it, the top-row border timer, the busy indicator's turning arc and the scaled
// remote screen. With TALVO_TEST_PICTURE_DIR set, the pictures of both are written there as PNG files.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "SandboxedTestMain.h"
#include "ComputerControlInterface.h"
#include "ConnectionTestSupport.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VirtualDisplay.h"
#include "VncConnection.h"
#include "VncViewWidget.h"

#ifndef TALVO_TEST_WITHOUT_X11
// after Qt: the X headers define names such as None and KeyPress as macros
#include <X11/Xlib.h>
#endif

using namespace ConnectionTestSupport;

namespace {

constexpr int StateTimeout = 20000;
constexpr auto DisplayErrorVariable = "TALVO_TEST_DISPLAY_ERROR";
const QSize RemoteScreenSize(1024, 768);
constexpr int ColourTolerance = 2;

// the ring the busy indicator draws in: inside its 100x100 square, 20 pixels wide
constexpr double RingRadius = 40;

ComputerControlInterface::Pointer unreachableComputer()
{
	QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("computer host address is empty!")));
	return ComputerControlInterface::Pointer::create(Computer());
}

void moveMouse(QWidget* widget, QPointF position)
{
	QMouseEvent event(QEvent::MouseMove, position, QPointF(widget->mapToGlobal(QPoint(0, 0))) + position,
					  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &event);
}

// Where the brightness of the ring lies, as the angle (counter-clockwise from 3 o'clock, in degrees)
// of its brightness-weighted mean; it turns with the arc.
double ringAngle(const QImage& image, QPointF centre)
{
	double x = 0;
	double y = 0;
	for (int step = 0; step < 3600; ++step)
	{
		const auto angle = step * M_PI / 1800;
		const auto pixel = image.pixel(int(std::lround(centre.x() + RingRadius * std::cos(angle))),
									   int(std::lround(centre.y() - RingRadius * std::sin(angle))));
		const auto brightness = double(qRed(pixel) + qGreen(pixel) + qBlue(pixel));
		x += brightness * std::cos(angle);
		y += brightness * std::sin(angle);
	}
	return std::atan2(y, x) * 180 / M_PI;
}

// The difference of two angles in degrees, between -180 and 180.
double angleDifference(double to, double from)
{
	return std::remainder(to - from, 360.0);
}

bool isColour(QRgb pixel, TestVncPattern::Rgb expected)
{
	return qAbs(qRed(pixel) - expected.red) <= ColourTolerance && qAbs(qGreen(pixel) - expected.green) <= ColourTolerance &&
		   qAbs(qBlue(pixel) - expected.blue) <= ColourTolerance;
}

void savePicture(const QImage& image, const QString& name)
{
	const auto directory = qEnvironmentVariable("TALVO_TEST_PICTURE_DIR");
	if (directory.isEmpty() == false)
	{
		QDir().mkpath(directory);
		image.save(QDir(directory).filePath(name));
	}
}

}


class tst_VncViewWidgetDisplay : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (QGuiApplication::platformName() != QLatin1String("xcb"))
		{
			QSKIP(qPrintable(QStringLiteral("no virtual display: ") + qEnvironmentVariable(DisplayErrorVariable)));
		}

#ifndef TALVO_TEST_WITHOUT_X11
		// another client of the display, to see what the widget holds
		m_probe = XOpenDisplay(qgetenv("DISPLAY").constData());
		QVERIFY(m_probe != nullptr);
#endif

		QVERIFY(m_vncServer.start(false, RemoteScreenSize));
		QVERIFY(m_relay.startForToken(m_vncServer.port()));
	}

	void cleanupTestCase()
	{
#ifndef TALVO_TEST_WITHOUT_X11
		if (m_probe != nullptr)
		{
			XCloseDisplay(static_cast<Display*>(m_probe));
		}
#endif
	}

	// An interactive widget that loses focus turns view-only and frees the keyboard; when it gets
	// the focus back it is interactive again. A view-only widget stays view-only.
	void focusDecidesInteraction_data()
	{
		QTest::addColumn<bool>("interactive");
		QTest::addColumn<bool>("toOtherWindow");

		QTest::newRow("interactive, focus to a widget beside it") << true << false;
		QTest::newRow("interactive, focus to another window") << true << true;
		QTest::newRow("view-only, focus to a widget beside it") << false << false;
		QTest::newRow("view-only, focus to another window") << false << true;
	}

	void focusDecidesInteraction()
	{
		QFETCH(bool, interactive);
		QFETCH(bool, toOtherWindow);

		QWidget window;
		auto* layout = new QVBoxLayout(&window);
		auto* widget = new VncViewWidget(unreachableComputer(), {}, &window);
		auto* lineEdit = new QLineEdit(&window);
		layout->addWidget(widget);
		layout->addWidget(lineEdit);
		window.resize(400, 300);
		window.show();
		window.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&window, StateTimeout));
		QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(widget), StateTimeout);

		// a new widget waits for its owner to make it interactive
		QVERIFY(widget->viewOnly());
		QVERIFY(keyboardHeldByWidget() == false);

		widget->setViewOnly(interactive == false);
		QCOMPARE(QWidget::keyboardGrabber(), interactive ? static_cast<QWidget*>(widget) : nullptr);
		QTRY_COMPARE_WITH_TIMEOUT(keyboardHeldByWidget(), interactive, StateTimeout);

		QLineEdit otherWindow;
		if (toOtherWindow)
		{
			otherWindow.show();
			otherWindow.activateWindow();
			QVERIFY(QTest::qWaitForWindowActive(&otherWindow, StateTimeout));
		}
		else
		{
			lineEdit->setFocus();
		}
		QTRY_VERIFY_WITH_TIMEOUT(widget->hasFocus() == false, StateTimeout);
		QVERIFY(widget->viewOnly());
		QCOMPARE(QWidget::keyboardGrabber(), static_cast<QWidget*>(nullptr));
		QTRY_COMPARE_WITH_TIMEOUT(keyboardHeldByWidget(), false, StateTimeout);

		if (toOtherWindow)
		{
			window.activateWindow();
			QVERIFY(QTest::qWaitForWindowActive(&window, StateTimeout));
		}
		else
		{
			widget->setFocus();
		}
		QTRY_VERIFY_WITH_TIMEOUT(widget->hasFocus(), StateTimeout);
		QCOMPARE(widget->viewOnly(), interactive == false);
		QCOMPARE(QWidget::keyboardGrabber(), interactive ? static_cast<QWidget*>(widget) : nullptr);
		QTRY_COMPARE_WITH_TIMEOUT(keyboardHeldByWidget(), interactive, StateTimeout);
	}

	// Resting on the top row emits mouseAtBorder once; moves along the row do not postpone it,
	// leaving the row stops it.
	void reportsMouseAtBorder_data()
	{
		QTest::addColumn<QList<QPointF>>("moves");
		QTest::addColumn<bool>("viewOnly");
		QTest::addColumn<bool>("emits");

		QTest::newRow("resting on the top row") << QList<QPointF>{{50, 0}} << false << true;
		QTest::newRow("resting on the top row of a view-only widget") << QList<QPointF>{{50, 0}} << true << true;
		QTest::newRow("moving along the top row") << QList<QPointF>{{50, 0}, {60, 0}, {70, 0.4}} << false << true;
		QTest::newRow("leaving the top row") << QList<QPointF>{{50, 0}, {50, 3}} << false << false;
		QTest::newRow("half a pixel down is the next row") << QList<QPointF>{{50, 0.5}} << false << false;
		QTest::newRow("below the top row") << QList<QPointF>{{50, 10}} << false << false;
	}

	void reportsMouseAtBorder()
	{
		QFETCH(QList<QPointF>, moves);
		QFETCH(bool, viewOnly);
		QFETCH(bool, emits);

		VncViewWidget widget(unreachableComputer(), {});
		widget.resize(200, 100);
		widget.setViewOnly(viewOnly);
		auto* borderTimer = widget.findChild<QTimer*>(QStringLiteral("borderTimer"));
		QVERIFY(borderTimer != nullptr);
		QSignalSpy mouseAtBorder(&widget, &VncViewWidget::mouseAtBorder);

		moveMouse(&widget, moves.first());
		const auto remainingAfterFirstMove = borderTimer->remainingTime();
		for (const auto& move : moves.mid(1))
		{
			moveMouse(&widget, move);
		}

		QCOMPARE(borderTimer->isActive(), emits);
		if (emits)
		{
			// not restarted by the later moves
			QVERIFY(borderTimer->remainingTime() <= remainingAfterFirstMove);
			QVERIFY(mouseAtBorder.wait(StateTimeout));
			// single shot: without another move nothing more comes
			QVERIFY(borderTimer->isActive() == false);
		}
		QCOMPARE(mouseAtBorder.count(), emits ? 1 : 0);
	}

	// While not connected the widget is black with an arc that turns 5 degrees per repaint.
	void busyIndicatorTurns()
	{
		VncViewWidget widget(unreachableComputer(), {});
		widget.resize(300, 200);
		QVERIFY(QTest::qWaitForWindowExposed(&widget, StateTimeout));
		// the widget shows itself when made: the display may report that first size after the resize
		QTRY_COMPARE_WITH_TIMEOUT(widget.size(), QSize(300, 200), StateTimeout);

		auto* busyTimer = widget.findChild<QTimer*>(QStringLiteral("busyTimer"));
		QVERIFY(busyTimer != nullptr);
		QVERIFY(busyTimer->isActive());
		QCOMPARE(busyTimer->interval(), 25);

		const QPointF centre((300 - 100) / 2 + 50, (200 - 100) / 2 + 50);
		// one paint each, nothing in between: grabbing does not run the event loop
		QList<QImage> frames;
		for (int i = 0; i < 4; ++i)
		{
			frames.append(widget.grab().toImage());
		}
		savePicture(frames.first(), QStringLiteral("busy-indicator.png"));
		QCOMPARE(frames.last().size(), QSize(300, 200));

		for (int i = 1; i < frames.size(); ++i)
		{
			const auto turn = angleDifference(ringAngle(frames.at(i), centre), ringAngle(frames.at(i - 1), centre));
			QVERIFY2(qAbs(turn + 5) < 0.5, qPrintable(QStringLiteral("turned by %1 degrees").arg(turn)));
		}

		const auto& frame = frames.first();
		// an arc of the indicator's colour, black everywhere else
		bool arcSeen = false;
		for (int degree = 0; degree < 360; ++degree)
		{
			const auto angle = degree * M_PI / 180;
			arcSeen = arcSeen || isColour(frame.pixel(int(std::lround(centre.x() + RingRadius * std::cos(angle))),
												  int(std::lround(centre.y() - RingRadius * std::sin(angle)))),
										  {0x00, 0xac, 0xdc});
		}
		QVERIFY(arcSeen);
		for (const auto& corner : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 199), QPoint(299, 199), QPoint(150, 100)})
		{
			QCOMPARE(frame.pixel(corner), qRgb(0, 0, 0));
		}
	}

	// A connected widget smaller than the remote screen shows it scaled with its aspect ratio, black
	// beside it, and no busy indicator.
	void showsScaledRemoteScreen()
	{
		const auto computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("pc01"), QStringLiteral("127.0.0.1")), m_relay.port());
		VncViewWidget widget(computer, {});
		QTRY_COMPARE_WITH_TIMEOUT(widget.size(), RemoteScreenSize, StateTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(widget.connection()->hasValidFramebuffer(), StateTimeout);
		QVERIFY(widget.findChild<QTimer*>(QStringLiteral("busyTimer"))->isActive() == false);

		widget.resize(600, 384);
		QTRY_COMPARE_WITH_TIMEOUT(widget.size(), QSize(600, 384), StateTimeout);
		QVERIFY(QTest::qWaitForWindowExposed(&widget, StateTimeout));
		QCOMPARE(widget.scaledSize(), QSize(512, 384));

		const auto picture = widget.grab().toImage();
		savePicture(picture, QStringLiteral("scaled-remote-screen.png"));
		QCOMPARE(picture.size(), QSize(600, 384));

		// at half size, the pixel (4k+1, 4m+1) lies inside the 8x8 block (k, m) of the pattern
		const auto patternAt = [](int x, int y) { return TestVncPattern::pixel(x, y, RemoteScreenSize.width()); };
		QVERIFY(isColour(picture.pixel(100, 1), patternAt(200, 2)));
		for (int k = 44; k < 85; k += 7)
		{
			for (int m = 2; m < 96; m += 9)
			{
				QVERIFY2(isColour(picture.pixel(4 * k + 1, 4 * m + 1), patternAt(8 * k + 2, 8 * m + 2)),
						 qPrintable(QStringLiteral("at %1,%2").arg(4 * k + 1).arg(4 * m + 1)));
			}
		}
		// the middle, where the busy indicator would be
		QVERIFY(isColour(picture.pixel(301, 193), patternAt(602, 386)));

		for (const auto& outside : {QPoint(512, 0), QPoint(550, 200), QPoint(599, 383)})
		{
			QCOMPARE(picture.pixel(outside), qRgb(0, 0, 0));
		}
	}

private:
	// Whether another client is refused the keyboard, as it is while the widget grabs it.
	bool keyboardHeldByWidget()
	{
#ifdef TALVO_TEST_WITHOUT_X11
		return false;
#else
		auto* display = static_cast<Display*>(m_probe);
		const auto result = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
		if (result == GrabSuccess)
		{
			XUngrabKeyboard(display, CurrentTime);
		}
		XSync(display, False);
		return result == AlreadyGrabbed;
#endif
	}

	void* m_probe{nullptr};
	TestVncServer m_vncServer;
	TestRelay m_relay;

};


int main(int argc, char* argv[])
{
	// before the application, which connects to the display when it starts
	VirtualDisplay display;
	if (display.isValid())
	{
		qputenv("DISPLAY", display.name().toLatin1());
		qputenv("QT_QPA_PLATFORM", "xcb");
	}
	else
	{
		qputenv(DisplayErrorVariable, display.error().toUtf8());
	}

	return runSandboxedTest<tst_VncViewWidgetDisplay, QApplication>(argc, argv);
}

#include "tst_VncViewWidgetDisplay.moc"
