// The lock widget with screens left of the origin: it starts on the left-most one and spans the whole desktop.
#include <QApplication>
#include <QScreen>
#include <QTest>

#include "LockWidget.h"
#include "SandboxedTestMain.h"
#include "WidgetTestSupport.h"

using namespace WidgetTestSupport;

namespace {

// the primary screen first, then two left of the origin (the nearer one listed first) and one right of it
const QRect PrimaryScreen(0, 0, 1000, 700);
const QRect NearLeftScreen(-800, 0, 800, 600);
const QRect FarLeftScreen(-1600, 0, 800, 600);
const QRect RightScreen(1000, 0, 640, 480);

}


class tst_LockWidgetScreens : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void startsOnTheLeftMostScreen()
	{
		QCOMPARE(QGuiApplication::screens().size(), 4);
		QCOMPARE(QGuiApplication::primaryScreen()->geometry(), PrimaryScreen);

		auto* screen = LockWidget::lockScreen();
		QVERIFY(screen);
		QCOMPARE(screen->geometry(), FarLeftScreen);

		LockWidget lock(LockWidget::NoPainting);
		// from the left edge of the left-most screen over the whole virtual desktop
		QCOMPARE(lock.geometry(), QRect(-1600, 0, 3240, 700));
	}

};


int main(int argc, char* argv[])
{
	OffscreenScreens screens({PrimaryScreen, NearLeftScreen, FarLeftScreen, RightScreen});
	if (screens.isValid() == false)
	{
		qCritical("could not write the screen configuration");
		return 1;
	}

	return runSandboxedTest<tst_LockWidgetScreens, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_LockWidgetScreens.moc"
