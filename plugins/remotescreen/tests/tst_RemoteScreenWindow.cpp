// talvo-cli's remote screen window on an X display of the test's own, watching a real talvo-server with the
// recording test VNC server plugin, driven by XTEST pointer moves and keys as a teacher's mouse and keyboard
// would: the tool bar as the display shows it (its height, its buttons, sliding in and out after the pointer)
// and Escape after a pop-up menu took its press. The expected sizes come from tool buttons made here on the
// same display, with the same style.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "CliSandbox.h"
#include "ColourBlock.h"
#include "RecordedInput.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "TestVncPattern.h"
#include "ToolButton.h"
#include "VirtualDisplay.h"

using namespace ServerTest;

namespace {

constexpr auto DisplayErrorVariable = "TALVO_TEST_DISPLAY_ERROR";
constexpr int WindowTimeout = 30000;
constexpr int KeyRetryInterval = 300;
const QString KeyName = QStringLiteral("teachers");
const QString TitleEnd = QStringLiteral(" - Lumeno Remote Screen");
// the test VNC server plugin's screen; it fits the display, so the view shows it unscaled
const QSize RemoteScreenSize(640, 480);
// the bar's layout: margins on every side, spacing between the buttons, spacing right of the last one
constexpr int BarMargin = 1;
constexpr int ButtonSpacing = 1;
constexpr int RightSpacing = 5;
// a row shows the remote screen when nearly all of its pixels are the pattern's
constexpr double PatternShare = 0.9;
// the tool buttons' border in the core's style sheet, and its colour while a button is checked or the pointer
// is on it
const QColor ButtonBorder(0xd8, 0xd8, 0xd8);
const QColor MarkedButtonBorder(0xd9, 0x25, 0x2d);
constexpr int BorderTolerance = 2;
// away from the buttons at the bar's right end
constexpr int FreeColumn = 40;
const QPoint OutsideTheWindow(900, 700);

VirtualDisplay* s_display = nullptr;

void savePicture(const QImage& image, const QString& name)
{
	const auto directory = qEnvironmentVariable("TALVO_TEST_PICTURE_DIR");
	if (directory.isEmpty() == false)
	{
		QDir().mkpath(directory);
		image.save(QDir(directory).filePath(name));
	}
}

bool near(QRgb pixel, const QColor& colour, int tolerance)
{
	return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
		   qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

bool showsPattern(const QImage& screen, int y)
{
	int matching = 0;
	for (int x = 0; x < RemoteScreenSize.width(); ++x)
	{
		const auto expected = TestVncPattern::pixel(x, y, RemoteScreenSize.width());
		matching += near(screen.pixel(x, y), QColor(expected.red, expected.green, expected.blue), ColourBlock::Tolerance);
	}
	return matching >= PatternShare * RemoteScreenSize.width();
}

// How many of the window's top rows the tool bar covers: the rows down to the first that shows the remote
// screen, -1 when none of the first 100 does. The window lies at the display's origin (no window manager).
int coveredRows(const QImage& screen)
{
	constexpr int Limit = 100;
	for (int y = 0; y < Limit; ++y)
	{
		if (showsPattern(screen, y))
		{
			return y;
		}
	}
	return -1;
}

}


class tst_RemoteScreenWindow : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (QGuiApplication::platformName() != QLatin1String("xcb") || s_display == nullptr)
		{
			QSKIP(qPrintable(QStringLiteral("no virtual display: ") + qEnvironmentVariable(DisplayErrorVariable)));
		}
		QVERIFY2(QFile::exists(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli")),
				 "talvo-cli has not been built");
		QVERIFY(m_directory.isValid());
		m_key = Crypto::PrivateKey::generate(2048);
	}

	// The bar comes in when the pointer rests on the view's top row and goes when the pointer leaves it, however
	// it got there: moved across the bar or in one jump, or left resting where the bar slid away. It comes in
	// when the pointer leaves the active window and when the connection goes. On the display it is as high as
	// the exit button wants to be, with the buttons at its right end.
	void toolBarFollowsThePointer_data()
	{
		QTest::addColumn<QString>("command");
		QTest::addColumn<QStringList>("buttons");

		const auto shortcut = QStringLiteral("Send shortcut");
		const QStringList end{QStringLiteral("Screenshot"), QStringLiteral("Fullscreen"), QStringLiteral("Exit")};
		// the toggle names the mode it switches to
		QTest::newRow("control") << "control" << QStringList{shortcut, QStringLiteral("View only")} + end;
		QTest::newRow("view") << "view" << QStringList{QStringLiteral("Remote control")} + end;
	}

	void toolBarFollowsThePointer()
	{
		QFETCH(QString, command);
		QFETCH(QStringList, buttons);

		auto& display = *s_display;
		RecordedInput input(m_directory.filePath(QStringLiteral("bar-%1").arg(command)));
		auto server = startServer(input);
		QVERIFY(server);
		CliSandbox cli(plugins());
		QProcess process;
		const auto window = openWindow(cli, process, *server, command);
		QVERIFY(window);

		const auto barHeight = exitButton().minimumSizeHint().height();
		const auto waitForBar = [&](int rows, const char* step) {
			int covered = -1;
			const auto reached = QTest::qWaitFor([&]() { return (covered = coveredRows(display.grabRoot())) == rows; },
												 WindowTimeout);
			savePicture(display.grabRoot(), QStringLiteral("%1-%2.png").arg(command, QLatin1String(step)));
			if (reached == false)
			{
				qWarning("%s: the bar covers %d rows, not %d", step, covered, rows);
			}
			return reached;
		};

		// the pointer in the view: once connected the bar goes
		display.movePointer(QPoint(RemoteScreenSize.width() / 2, RemoteScreenSize.height() / 2));
		QVERIFY(waitForBar(0, "entered"));
		QCOMPARE(display.windowGeometry(window).size(), RemoteScreenSize);

		// resting on the top row
		display.movePointer(QPoint(FreeColumn, 0));
		QVERIFY(waitForBar(barHeight, "top-row"));
		QVERIFY(showsButtonRow(display.grabRoot(), buttons, barHeight));

		// straight from the bar into the view, without a move on the bar between
		display.movePointer(QPoint(FreeColumn, RemoteScreenSize.height() / 2));
		QVERIFY(waitForBar(0, "jumped-off"));

		// again, and off across the bar
		display.movePointer(QPoint(FreeColumn, 0));
		QVERIFY(waitForBar(barHeight, "top-row-again"));
		display.movePointer(QPoint(FreeColumn, barHeight / 2));
		display.movePointer(QPoint(FreeColumn, RemoteScreenSize.height() / 2));
		QVERIFY(waitForBar(0, "moved-off"));

		// out of the active window
		display.movePointer(OutsideTheWindow);
		QVERIFY(waitForBar(barHeight, "left-window"));

		if (command == QLatin1String("control"))
		{
			// back in, and onto the bar before the bar makes way: then the pointer rests on the view's top row.
			// Once the student's pointer shows that the window took the pointer in, the bar's time to go runs.
			const auto recordedBefore = input.lines().size();
			const QPoint centre(RemoteScreenSize.width() / 2, RemoteScreenSize.height() / 2);
			display.movePointer(centre);
			QVERIFY(waitForRecorded(input, RecordedInput::pointer(centre.x(), centre.y(), 0), recordedBefore));
			display.movePointer(QPoint(FreeColumn, 0));
			QVERIFY(waitForRecorded(input, RecordedInput::pointer(FreeColumn, 0, 0), recordedBefore));
			QVERIFY(waitForBar(barHeight, "resting-after-slide"));
		}

		// the connection goes while the pointer is in the view
		display.movePointer(QPoint(FreeColumn, RemoteScreenSize.height() / 2));
		QVERIFY(waitForBar(0, "before-loss"));
		server->stop();
		QVERIFY(waitForBar(barHeight, "connection-lost"));

		process.kill();
		process.waitForFinished(WindowTimeout);
	}

	// A pop-up menu of the bar that closes on the press of Escape takes the whole key: its release neither
	// reaches the student nor closes the window. The next Escape acts as ever: to the student while connected,
	// closing the window once the connection is gone.
	void escapeAfterPopUp_data()
	{
		QTest::addColumn<bool>("connected");

		QTest::newRow("connected") << true;
		QTest::newRow("connection gone") << false;
	}

	void escapeAfterPopUp()
	{
		QFETCH(bool, connected);

		auto& display = *s_display;
		RecordedInput input(m_directory.filePath(QStringLiteral("escape-%1").arg(QTest::currentDataTag())));
		auto server = startServer(input);
		QVERIFY(server);
		CliSandbox cli(plugins());
		QProcess process;
		const auto window = openWindow(cli, process, *server, QStringLiteral("control"));
		QVERIFY(window);
		const auto title = titleOf(*server);

		// connected once the bar has gone from the remote screen's picture; with the pointer in the view, only
		// the connection's end brings the bar back
		const auto barHeight = exitButton().minimumSizeHint().height();
		display.movePointer(QPoint(RemoteScreenSize.width() / 2, RemoteScreenSize.height() / 2));
		QVERIFY(QTest::qWaitFor([&]() { return coveredRows(display.grabRoot()) == 0; }, WindowTimeout));
		if (connected == false)
		{
			server->stop();
			QVERIFY(QTest::qWaitFor([&]() { return coveredRows(display.grabRoot()) == barHeight; }, WindowTimeout));
		}

		display.movePointer(QPoint(FreeColumn, 0));
		QVERIFY(QTest::qWaitFor([&]() { return coveredRows(display.grabRoot()) == barHeight; }, WindowTimeout));
		const auto shortcutButton = buttonRects({QStringLiteral("Send shortcut"), QStringLiteral("View only"),
												 QStringLiteral("Screenshot"), QStringLiteral("Fullscreen"),
												 QStringLiteral("Exit")}, barHeight).first();

		display.movePointer(shortcutButton.center());
		display.clickButton(1);
		QVERIFY(QTest::qWaitFor([&]() { return popUpShown(window); }, WindowTimeout));
		const auto recordedBefore = input.lines().size();
		display.typeKeys(window, {QStringLiteral("Escape")});
		QVERIFY(QTest::qWaitFor([&]() { return popUpShown(window) == false; }, WindowTimeout));

		// the window takes its events in order: once it shows the pointer on another button, it has had the release
		const auto screenshotButton = buttonRects({QStringLiteral("Screenshot"), QStringLiteral("Fullscreen"),
												   QStringLiteral("Exit")}, barHeight).first();
		display.movePointer(screenshotButton.center());
		QVERIFY(QTest::qWaitFor([&]() {
			const auto hovered = near(display.grabRoot().pixel(screenshotButton.left(), screenshotButton.center().y()),
									  MarkedButtonBorder, BorderTolerance);
			return hovered || display.findWindow(title) == 0;
		}, WindowTimeout));
		QVERIFY2(display.findWindow(title), "the Escape that closed the menu closed the window");

		if (connected)
		{
			QVERIFY(typeUntilRecorded(window, QStringLiteral("Escape"), input, RecordedInput::key(0xff1b, false),
									  recordedBefore));
			QCOMPARE(input.lines().mid(recordedBefore, 2).join(QLatin1String(", ")),
					 RecordedInput::key(0xff1b, true) + QLatin1String(", ") + RecordedInput::key(0xff1b, false));
			QVERIFY(display.findWindow(title));
			process.kill();
		}
		else
		{
			display.typeKeys(window, {QStringLiteral("Escape")});
			QVERIFY(display.waitForWindowGone(title, WindowTimeout));
		}
		QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(WindowTimeout));
	}

private:
	static QStringList plugins()
	{
		return {QStringLiteral("linux-platform"), QStringLiteral("remotescreen")};
	}

	std::unique_ptr<ServerRun> startServer(const RecordedInput& input)
	{
		auto server = std::make_unique<ServerRun>();
		server->setMethod(Method::KeyFile);
		server->installPublicKey(KeyName, m_key);
		server->setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_RECORD"), input.file());
		return server->start() ? std::move(server) : nullptr;
	}

	static QString titleOf(const ServerRun& server)
	{
		return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()) + TitleEnd;
	}

	// A menu beside the window, told from a button's tool tip by its height.
	static bool popUpShown(VirtualDisplay::WindowId window)
	{
		constexpr int MinimumMenuHeight = 100;
		const auto windows = s_display->viewableWindows();
		return std::any_of(windows.cbegin(), windows.cend(), [&](VirtualDisplay::WindowId other) {
			return other != window && s_display->windowGeometry(other).height() >= MinimumMenuHeight;
		});
	}

	// talvo-cli's window of the command on the server, once it is sized to the remote screen, so connected.
	VirtualDisplay::WindowId openWindow(CliSandbox& cli, QProcess& process, const ServerRun& server,
										const QString& command)
	{
		auto& display = *s_display;
		// the pointer away from where the window comes up
		display.movePointer(OutsideTheWindow);
		if (cli.useAuthenticationKey(KeyName, m_key) == false)
		{
			return 0;
		}
		cli.setEnvironment(QStringLiteral("DISPLAY"), display.name());
		cli.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		cli.start(process, {QStringLiteral("remotescreen"), command,
							QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});

		const auto window = display.waitForWindow(titleOf(server), WindowTimeout);
		if (window == 0)
		{
			qWarning() << "no window among" << display.windowTitles();
			return 0;
		}
		if (QTest::qWaitFor([&]() { return display.windowGeometry(window).size() == RemoteScreenSize; },
							WindowTimeout) == false)
		{
			qWarning() << "the window is not sized to the remote screen:" << display.windowGeometry(window);
			return 0;
		}
		return window;
	}

	static ToolButton exitButton()
	{
		return ToolButton(QIcon(QStringLiteral(":/remotescreen/application-exit.png")), QStringLiteral("Exit"));
	}

	// Where the bar's buttons of these labels lie, from the left, when the last one is the exit button.
	static QList<QRect> buttonRects(const QStringList& labels, int barHeight)
	{
		QList<QRect> rects;
		int right = RemoteScreenSize.width() - BarMargin - RightSpacing;
		for (auto it = labels.crbegin(); it != labels.crend(); ++it)
		{
			ToolButton button(QIcon(QStringLiteral(":/remotescreen/kmag.png")), *it);
			// the two menu buttons open their menus at once
			if (*it == QLatin1String("Send shortcut") || *it == QLatin1String("Select screen"))
			{
				button.setMenu(new QMenu(&button));
				button.setPopupMode(QToolButton::InstantPopup);
			}
			const auto width = button.sizeHint().width();
			rects.prepend(QRect(right - width, BarMargin, width, barHeight - 2 * BarMargin));
			right -= width + ButtonSpacing;
		}
		return rects;
	}

	// Each button's border where the row puts it, and none just outside; the pointer on none of them.
	static bool showsButtonRow(const QImage& screen, const QStringList& labels, int barHeight)
	{
		const auto rects = buttonRects(labels, barHeight);
		for (const auto& rect : rects)
		{
			const auto middle = rect.center();
			const auto edge = [&](QPoint at) {
				return near(screen.pixel(at), ButtonBorder, BorderTolerance) ||
					   near(screen.pixel(at), MarkedButtonBorder, BorderTolerance);
			};
			const bool borders = edge({rect.left(), middle.y()}) && edge({rect.right(), middle.y()}) &&
								 edge({middle.x(), rect.top()}) && edge({middle.x(), rect.bottom()});
			const bool outside = edge({rect.left() - 1, middle.y()}) == false && edge({rect.right() + 1, middle.y()}) == false &&
								 edge({middle.x(), rect.top() - 1}) == false && edge({middle.x(), rect.bottom() + 1}) == false;
			if (borders == false || outside == false)
			{
				qWarning() << "no button at" << rect << "of" << labels;
				return false;
			}
		}
		return true;
	}

	static bool waitForRecorded(const RecordedInput& input, const QString& line, int after)
	{
		return QTest::qWaitFor([&]() { return input.lines().mid(after).contains(line); }, WindowTimeout);
	}

	// Types the key until the line is recorded after the first lines: the window passes input on only once it
	// is connected.
	static bool typeUntilRecorded(VirtualDisplay::WindowId window, const QString& key, const RecordedInput& input,
								  const QString& line, int after = 0)
	{
		const QDeadlineTimer deadline(WindowTimeout);
		while (deadline.hasExpired() == false)
		{
			s_display->typeKeys(window, {key});
			if (QTest::qWaitFor([&]() { return input.lines().mid(after).contains(line); }, KeyRetryInterval))
			{
				return true;
			}
		}
		return false;
	}

	QTemporaryDir m_directory;
	Crypto::PrivateKey m_key;

};


int main(int argc, char* argv[])
{
	// before the application, which connects to the display when it starts: the expected sizes come from
	// buttons on the same display as the window's
	VirtualDisplay display;
	if (display.isValid())
	{
		qputenv("DISPLAY", display.name().toLatin1());
		qputenv("QT_QPA_PLATFORM", "xcb");
		s_display = &display;
	}
	else
	{
		qputenv(DisplayErrorVariable, display.error().toUtf8());
	}

	return runSandboxedTest<tst_RemoteScreenWindow, QApplication>(argc, argv);
}

#include "tst_RemoteScreenWindow.moc"
