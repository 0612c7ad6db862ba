// The lock widget on an X display of the test's own: it covers the desktop, holds the keyboard against
// other clients, paints by its mode and switches the platform's input and shell off and on in order.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

#include "LockWidget.h"
#include "PlatformJournal.h"
#include "SandboxedTestMain.h"
#include "VirtualDisplay.h"

namespace {

constexpr int Timeout = 20000;
const QRect DisplayGeometry(0, 0, 1024, 768);

class KeyCounter : public QObject
{
public:
	int presses{0};

protected:
	bool eventFilter(QObject* object, QEvent* event) override
	{
		if (event->type() == QEvent::KeyPress)
		{
			++presses;
		}
		return QObject::eventFilter(object, event);
	}
};

QPixmap picture()
{
	QPixmap pixmap(100, 60);
	pixmap.fill(QColor(0, 200, 0));
	return pixmap;
}

}


class tst_LockWidget : public QObject
{
	Q_OBJECT
public:
	static VirtualDisplay* s_display;

private Q_SLOTS:
	void initTestCase()
	{
		if (s_display->isValid() == false)
		{
			QSKIP(qPrintable(s_display->error()));
		}
		QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
		QVERIFY(m_directory.isValid());
		qputenv(PlatformJournal::FileVariable, QFile::encodeName(journalFile()));
	}

	void init()
	{
		QFile::remove(journalFile());
	}

	void locksAndGivesBack()
	{
		const auto other = s_display->createWindow(QStringLiteral("Other client"));
		QVERIFY(other != 0);

		// without the lock, keys typed there reach the other client
		s_display->typeKeys(other, {QStringLiteral("a")});
		QVERIFY(QTest::qWaitFor([other]() { return s_display->takeKeyPresses(other) > 0; }, Timeout));

		auto lock = std::make_unique<LockWidget>(LockWidget::ColourAndPicture, picture());
		KeyCounter keys;
		lock->installEventFilter(&keys);

		QCOMPARE(PlatformJournal::read(journalFile()),
				 (QStringList{QStringLiteral("setShellVisible false"), QStringLiteral("blockInput"),
							  QStringLiteral("bringWindowToFront LockWidget true")}));
		// the native window is made anew when the lock stays on top, so ask its window handle for it
		QTRY_COMPARE_WITH_TIMEOUT(s_display->windowGeometry(lock->windowHandle()->winId()), DisplayGeometry, Timeout);
		QTRY_COMPARE_WITH_TIMEOUT(lock->geometry(), DisplayGeometry, Timeout);
		QVERIFY(lock->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
		QVERIFY(QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor);

		// the lock has the keyboard: the key arrives there, so it can never reach the other client
		s_display->typeKeys(other, {QStringLiteral("b")});
		QTRY_VERIFY_WITH_TIMEOUT(keys.presses > 0, Timeout);
		QCOMPARE(s_display->takeKeyPresses(other), 0);

		lock.reset();
		QCOMPARE(PlatformJournal::read(journalFile()),
				 (QStringList{QStringLiteral("setShellVisible false"), QStringLiteral("blockInput"),
							  QStringLiteral("bringWindowToFront LockWidget true"), QStringLiteral("unblockInput"),
							  QStringLiteral("setShellVisible true")}));
		QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

		s_display->typeKeys(other, {QStringLiteral("c")});
		QVERIFY(QTest::qWaitFor([other]() { return s_display->takeKeyPresses(other) > 0; }, Timeout));
	}

	void painting_data()
	{
		QTest::addColumn<LockWidget::Mode>("mode");
		QTest::addColumn<QPixmap>("background");

		QTest::newRow("colour and picture") << LockWidget::ColourAndPicture << picture();
		QTest::newRow("colour without a picture") << LockWidget::ColourAndPicture << QPixmap();
		QTest::newRow("copy of the screen") << LockWidget::ScreenCopy << QPixmap();
	}

	void painting()
	{
		QFETCH(LockWidget::Mode, mode);
		QFETCH(QPixmap, background);

		const auto screenBefore = QGuiApplication::primaryScreen()->grabWindow(0).toImage();

		LockWidget lock(mode, background);
		QVERIFY(QTest::qWaitForWindowExposed(&lock, Timeout));
		const auto painted = lock.grab().toImage().convertToFormat(QImage::Format_RGB32);
		QCOMPARE(painted.size(), DisplayGeometry.size());

		if (mode == LockWidget::ScreenCopy)
		{
			QCOMPARE(painted, screenBefore.convertToFormat(QImage::Format_RGB32));
			return;
		}

		const QRect pictureRect((painted.width() - background.width()) / 2, (painted.height() - background.height()) / 2,
								background.width(), background.height());
		for (const auto& point : {QPoint(0, 0), QPoint(painted.width() - 1, painted.height() - 1), painted.rect().center(),
								  pictureRect.topLeft() - QPoint(1, 1), pictureRect.bottomRight() + QPoint(1, 1)})
		{
			const auto expected = pictureRect.contains(point) ? QColor(0, 200, 0) : QColor(LockWidget::BackgroundColour);
			QCOMPARE(painted.pixelColor(point), expected);
		}
		if (background.isNull() == false)
		{
			QCOMPARE(painted.pixelColor(pictureRect.topLeft()), QColor(0, 200, 0));
			QCOMPARE(painted.pixelColor(pictureRect.bottomRight()), QColor(0, 200, 0));
		}
	}

private:
	QString journalFile() const
	{
		return m_directory.filePath(QStringLiteral("journal"));
	}

	QTemporaryDir m_directory;

};

VirtualDisplay* tst_LockWidget::s_display = nullptr;


int main(int argc, char* argv[])
{
	// the display must exist before the application connects to it, and go only after it
	VirtualDisplay display;
	tst_LockWidget::s_display = &display;
	if (display.isValid())
	{
		qputenv("DISPLAY", display.name().toLatin1());
		qputenv("QT_QPA_PLATFORM", "xcb");
	}

	return runSandboxedTest<tst_LockWidget, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_LockWidget.moc"
