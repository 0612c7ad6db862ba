// The real talvo-master shares a student's screen in a window on an X display without a window manager,
// where its own computer's talvo-server opens the window client too. The teacher's clicks go through
// XTEST as from a mouse: the student's thumbnail, the Demo button and its entry "Share selected user's
// screen in a window"; then "Stop demo" must still take a click and end the demonstration everywhere.
// The student's talvo-server runs in a network namespace of the test's own; needs root, else it skips.
#include <QCoreApplication>
#include <QTest>

#include <memory>

#include <unistd.h>

#include "ColourBlock.h"
#include "MasterRun.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"
#include "SessionServer.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "VirtualDisplay.h"

namespace {

constexpr int Timeout = 60000;
const QColor StudentColour(0x27, 0xae, 0x60);
const QColor TeacherColour(0x29, 0x60, 0xd9);
const QString DemoWindowTitle = QStringLiteral("Lumeno Demo");
constexpr int ThumbnailPixels = 100 * 70;
// the tool bar's band at the top of the window and the checked button's colour in it
constexpr int ToolBarHeight = 80;
// the grid lies between the tool bar and the status bar, whose icons carry colours too
constexpr int GridBottom = 600;
const QColor CheckedButtonColour(0xd9, 0x25, 0x2d);
constexpr int MinimumButtonWidth = 40;
// into the next button, whatever its label
constexpr int DemoButtonOffset = 24;
// the button's menu opens below it
constexpr int MenuOffset = 60;
constexpr unsigned int LeftButton = 1;
// a window lowered just after it showed may be on top for a moment
constexpr int ClickTimeout = 10000;
constexpr int LogTail = 3000;
constexpr int LabelHeight = 24;

// the topmost viewable window at the point of the root window, or 0
VirtualDisplay::WindowId topmostWindowAt(VirtualDisplay& display, QPoint point)
{
	const auto windows = display.viewableWindows();
	for (auto it = windows.crbegin(); it != windows.crend(); ++it)
	{
		if (display.windowGeometry(*it).contains(point))
		{
			return *it;
		}
	}
	return 0;
}

// whether the label under the thumbnail shows the selection's colour
bool showsSelected(VirtualDisplay& display, const QRect& thumbnail)
{
	const auto label = display.grabRoot().copy(thumbnail.left(), thumbnail.bottom() + 1, thumbnail.width(), LabelHeight);
	return ColourBlock::find(label, CheckedButtonColour, {}, 0.0).width() >= MinimumButtonWidth;
}

// saved beside the build for a look; returns where
QString saveShot(const QImage& screen, const QString& name)
{
	const auto file = RfbTestSupport::buildDirectory() + QLatin1Char('/') + name;
	screen.save(file);
	return file + QLatin1Char(' ');
}

}


class tst_DemoStopButton : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void stopButtonStaysReachable()
	{
		if (::geteuid() != 0)
		{
			QSKIP("needs root for the student's network namespace");
		}
		VirtualDisplay display;
		if (display.isValid() == false)
		{
			QSKIP(qPrintable(display.error()));
		}
		StudentRig::Bridge bridge;
		if (bridge.isValid() == false)
		{
			QSKIP(qPrintable(bridge.error()));
		}
		StudentRig::Student student(bridge, 0);
		QVERIFY2(student.isValid(), qPrintable(student.error()));
		QTemporaryDir standIns;
		QVERIFY(standIns.isValid() && StandInLoginctl::write(standIns.path()));

		const auto key = Crypto::PrivateKey::generate(2048);
		QVERIFY(key.isNull() == false);

		// the teacher's own computer: its windows go to the teacher's display
		ServerTest::ServerRun teacher;
		teacher.setMethod(ServerTest::Method::KeyFile);
		teacher.setValue(QStringLiteral("VncServer/Plugin"), ServerTest::OffscreenVncServerPluginUid);
		teacher.setValue(QStringLiteral("OffscreenVncServer/BackgroundColor"), TeacherColour.name());
		QVERIFY(teacher.installPublicKey(QLatin1String(MasterRun::KeyName), key));
		teacher.setEnvironment(QStringLiteral("DISPLAY"), display.name());
		teacher.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		StandInLoginctl::describeSession(teacher, standIns.path(), {QStringLiteral("root")});
		QVERIFY2(teacher.start(), teacher.log().right(LogTail).constData());

		// the student listens on the port of every computer of the room, on an address of its own
		ServerTest::ServerRun presenter;
		presenter.setMethod(ServerTest::Method::KeyFile);
		presenter.setServerPort(teacher.serverPort());
		presenter.setValue(QStringLiteral("VncServer/Plugin"), ServerTest::OffscreenVncServerPluginUid);
		presenter.setValue(QStringLiteral("OffscreenVncServer/BackgroundColor"), StudentColour.name());
		QVERIFY(presenter.installPublicKey(QLatin1String(MasterRun::KeyName), key));
		StandInLoginctl::describeSession(presenter, standIns.path(), {QStringLiteral("root")});
		presenter.setLauncher(student.launcher());
		QVERIFY2(presenter.start(), presenter.log().right(LogTail).constData());

		MasterRun run;
		QVERIFY(run.isValid());
		run.setValue(QStringLiteral("Authentication/Method"), 1);
		run.setValue(QStringLiteral("Network/TalvoServerPort"), teacher.serverPort());
		const auto demoPort = RfbTestSupport::freePort();
		QVERIFY(demoPort > 0);
		run.setValue(QStringLiteral("Network/DemoServerPort"), demoPort);
		QVERIFY(run.installKey(key));
		const QUuid room(QStringLiteral("{0a000000-0000-0000-0000-000000000101}"));
		const auto studentUid = QUuid::createUuid().toString();
		run.setJsonArray(QStringLiteral("LocalDirectory/NetworkObjects"),
						 {QJsonObject{{QStringLiteral("Type"), 2}, {QStringLiteral("Name"), QStringLiteral("Room 101")},
									  {QStringLiteral("Uid"), room.toString()}},
						  QJsonObject{{QStringLiteral("Type"), 3}, {QStringLiteral("Name"), QStringLiteral("Student")},
									  {QStringLiteral("Uid"), studentUid}, {QStringLiteral("ParentUid"), room.toString()},
									  {QStringLiteral("HostAddress"), student.address()}}});
		// no tool tips: their windows would stand where the test looks for the button's menu
		QVERIFY(run.writeUserSettings({{QStringLiteral("UI"), QJsonObject{
			{QStringLiteral("CheckedNetworkObjects"), QJsonObject{{QStringLiteral("JsonStoreArray"), QJsonArray{room.toString(), studentUid}}}},
			{QStringLiteral("NoToolTips"), true}}}}));
		QVERIFY(run.start(display.name(), {QStringLiteral("linux-platform"), QStringLiteral("localdirectory"), QStringLiteral("demo")}));

		QImage screen;
		QRect thumbnail;
		const auto live = QTest::qWaitFor([&]() {
			screen = display.grabRoot();
			thumbnail = ColourBlock::find(screen, StudentColour, QRect(0, ToolBarHeight, screen.width(), GridBottom - ToolBarHeight));
			return thumbnail.width() * thumbnail.height() >= ThumbnailPixels;
		}, Timeout);
		QVERIFY2(live, qPrintable(saveShot(screen, QStringLiteral("demo-stop-button-start.png")) + run.log()));

		// the Demo button stands right of the checked Monitoring button
		const auto monitoringButton = ColourBlock::find(screen.copy(0, 0, screen.width(), ToolBarHeight), CheckedButtonColour, {}, 0.0);
		QVERIFY2(monitoringButton.width() >= MinimumButtonWidth, qPrintable(saveShot(screen, QStringLiteral("demo-stop-button-start.png"))));
		const QPoint demoButton(monitoringButton.right() + DemoButtonOffset, monitoringButton.center().y());
		VirtualDisplay::WindowId mainWindow = 0;
		QVERIFY(QTest::qWaitFor([&]() { return (mainWindow = MasterRun::mainWindow(display)) != 0; }, Timeout));

		// the student is the one chosen
		display.movePointer(thumbnail.center());
		display.clickButton(LeftButton);
		QVERIFY2(QTest::qWaitFor([&]() { return showsSelected(display, thumbnail); }, Timeout),
				 qPrintable(saveShot(display.grabRoot(), QStringLiteral("demo-stop-button-not-selected.png"))));
		const auto windowsBefore = display.viewableWindows();
		display.movePointer(demoButton);
		display.clickButton(LeftButton);
		VirtualDisplay::WindowId menu = 0;
		QVERIFY(QTest::qWaitFor([&]() {
			menu = topmostWindowAt(display, demoButton + QPoint(0, MenuOffset));
			return menu != 0 && windowsBefore.contains(menu) == false;
		}, Timeout));
		// the fourth entry: "Share selected user's screen in a window"
		display.typeKeys(menu, {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
								QStringLiteral("Return")});

		// the teacher's own computer opens the window client as well
		const auto demoWindow = display.waitForWindow(DemoWindowTitle, Timeout);
		QVERIFY2(demoWindow != 0, qPrintable(saveShot(display.grabRoot(), QStringLiteral("demo-stop-button-no-window.png")) +
											 teacher.log().right(LogTail) + run.log()));

		// "Stop demo", the Demo button checked, is in sight and on top where the Demo button was
		const auto stopInSight = QTest::qWaitFor([&]() {
			return topmostWindowAt(display, demoButton) == mainWindow &&
				   ColourBlock::near(display.grabRoot().pixel(demoButton), CheckedButtonColour);
		}, ClickTimeout);
		QVERIFY2(stopInSight, qPrintable(QStringLiteral("the demo window covers the Stop demo button: ") +
										 saveShot(display.grabRoot(), QStringLiteral("demo-stop-button-covered.png"))));
		saveShot(display.grabRoot(), QStringLiteral("demo-stop-button-running.png"));

		// its click ends the demonstration everywhere
		display.movePointer(demoButton);
		display.clickButton(LeftButton);
		QVERIFY2(display.waitForWindowGone(DemoWindowTitle, Timeout),
				 qPrintable(saveShot(display.grabRoot(), QStringLiteral("demo-stop-button-stopped.png"))));
		QTRY_VERIFY_WITH_TIMEOUT(ServiceRun::childProcesses(teacher.process().processId(), "talvo-worker").isEmpty(), Timeout);
		QTRY_VERIFY_WITH_TIMEOUT(ServiceRun::childProcesses(presenter.process().processId(), "talvo-worker").isEmpty(), Timeout);
	}

};


QTEST_GUILESS_MAIN(tst_DemoStopButton)
#include "tst_DemoStopButton.moc"
