// The shortcut trapper under Wine, with keys typed on the X display into a window of the test: which
// shortcuts are reported, which key events reach the window, and one hook shared by several trappers.
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "KeyRecordingWindow.h"
#include "KeyTypist.h"
#include "WindowsKeyboardShortcutTrapper.h"

using Shortcut = KeyboardShortcutTrapper::Shortcut;
using Shortcuts = QList<Shortcut>;

namespace {

constexpr int KeyTimeout = 30000;

QStringList words(const char* text)
{
	return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList keys(const char* text)
{
	QStringList list;
	const auto parts = QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
	for (const auto& part : parts)
	{
		list.append(part.trimmed());
	}
	return list;
}

Shortcuts reports(const QSignalSpy& spy)
{
	Shortcuts shortcuts;
	for (const auto& arguments : spy)
	{
		shortcuts.append(arguments.value(0).value<Shortcut>());
	}
	return shortcuts;
}

}


class tst_WindowsKeyboardShortcutTrapper : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void shortcuts_data()
	{
		QTest::addColumn<QStringList>("typed");
		QTest::addColumn<Shortcuts>("reported");
		QTest::addColumn<QStringList>("arrived");

		QTest::newRow("Alt+Tab") << words("keydown alt key Tab keyup alt") << Shortcuts{Shortcut::AltTab}
								 << keys("down Alt, up Alt");
		// the Tab release passes and the report stays held, so that the next Alt+Tab press only clears it;
		// the held reports are the process's, and every row leaves none behind
		QTest::newRow("Alt released before Tab, twice")
			<< words("keydown alt keydown Tab keyup alt keyup Tab keydown alt keydown Tab keyup alt keyup Tab")
			<< Shortcuts{Shortcut::AltTab} << keys("down Alt, up Alt, up Tab, down Alt, up Alt, up Tab");
		QTest::newRow("Ctrl+Esc") << words("keydown ctrl key Escape keyup ctrl") << Shortcuts{Shortcut::CtrlEsc}
								  << keys("down Ctrl, up Ctrl");
		QTest::newRow("Ctrl released before Esc, twice")
			<< words("keydown ctrl keydown Escape keyup ctrl keyup Escape keydown ctrl keydown Escape keyup ctrl keyup Escape")
			<< Shortcuts{Shortcut::CtrlEsc} << keys("down Ctrl, up Ctrl, up Esc, down Ctrl, up Ctrl, up Esc");
		QTest::newRow("Alt+Esc") << words("keydown alt key Escape keyup alt") << Shortcuts{Shortcut::AltEsc}
								 << keys("down Alt, up Alt");
		QTest::newRow("Alt+Space") << words("keydown alt key space keyup alt") << Shortcuts{Shortcut::AltSpace}
								   << keys("down Alt, up Alt");
		QTest::newRow("Alt+F4") << words("keydown alt key F4 keyup alt") << Shortcuts{Shortcut::AltF4}
								<< keys("down Alt, up Alt");
		QTest::newRow("Windows key") << words("key super") << Shortcuts{Shortcut::SuperKeyDown, Shortcut::SuperKeyUp}
									 << QStringList{};
		QTest::newRow("Windows key with Alt held") << words("keydown alt key super keyup alt")
												   << Shortcuts{Shortcut::SuperKeyDown, Shortcut::SuperKeyUp}
												   << keys("down Alt, up Alt");
		QTest::newRow("Tab alone") << words("key Tab") << Shortcuts{} << keys("down Tab, up Tab");
		QTest::newRow("Esc alone") << words("key Escape") << Shortcuts{} << keys("down Esc, up Esc");
		QTest::newRow("Space alone") << words("key space") << Shortcuts{} << keys("down Space, up Space");
		QTest::newRow("F4 alone") << words("key F4") << Shortcuts{} << keys("down F4, up F4");
	}

	void shortcuts()
	{
		QFETCH(QStringList, typed);
		QFETCH(Shortcuts, reported);
		QFETCH(QStringList, arrived);

		KeyRecordingWindow window;
		QVERIFY(window.isValid());
		WindowsKeyboardShortcutTrapper trapper(nullptr);
		QSignalSpy spy(&trapper, &KeyboardShortcutTrapper::shortcutTrapped);
		trapper.setEnabled(true);

		typeWithEndMarks(typed, spy, int(reported.size()));
		if (QTest::currentTestFailed())
		{
			return;
		}
		QCOMPARE(reports(spy), reported + EndMarks);
		QCOMPARE(KeyRecordingWindow::keysWithout(QStringLiteral("Z")), arrived);
	}

	// the hook is installed once for all trappers, stays while any is active and goes with the last; a
	// disabled trapper reports nothing more
	void sharedHook()
	{
		KeyRecordingWindow window;
		QVERIFY(window.isValid());
		WindowsKeyboardShortcutTrapper first(nullptr);
		auto second = std::make_unique<WindowsKeyboardShortcutTrapper>(nullptr);
		QSignalSpy firstSpy(&first, &KeyboardShortcutTrapper::shortcutTrapped);
		QSignalSpy secondSpy(second.get(), &KeyboardShortcutTrapper::shortcutTrapped);

		first.setEnabled(true);
		first.setEnabled(true);
		QVERIFY(WindowsKeyboardShortcutTrapper::isHookInstalled());
		QCOMPARE(WindowsKeyboardShortcutTrapper::activeTrapperCount(), 1);
		second->setEnabled(true);
		QCOMPARE(WindowsKeyboardShortcutTrapper::activeTrapperCount(), 2);

		first.setEnabled(false);
		QVERIFY(WindowsKeyboardShortcutTrapper::isHookInstalled());
		QCOMPARE(WindowsKeyboardShortcutTrapper::activeTrapperCount(), 1);
		typeWithEndMarks(words("keydown alt key Tab keyup alt"), secondSpy, 1);
		if (QTest::currentTestFailed())
		{
			return;
		}
		QCOMPARE(reports(secondSpy), Shortcuts{Shortcut::AltTab} + EndMarks);
		QCOMPARE(firstSpy.count(), 0);

		// destroyed while active, as the last one
		second.reset();
		QVERIFY(WindowsKeyboardShortcutTrapper::isHookInstalled() == false);
		QCOMPARE(WindowsKeyboardShortcutTrapper::activeTrapperCount(), 0);

		KeyRecordingWindow::clear();
		KeyTypist typist;
		QVERIFY(typist.type(KeyRecordingWindow::Area, words("keydown alt key Tab keyup alt key z")));
		QTRY_VERIFY_WITH_TIMEOUT(KeyRecordingWindow::keys().contains(QStringLiteral("up Z")), KeyTimeout);
		QCOMPARE(KeyRecordingWindow::keysWithout(QStringLiteral("Z")), keys("down Alt, down Tab, up Tab, up Alt"));
		QCOMPARE(firstSpy.count(), 0);
	}

private:
	// types the keys, then "z", which always passes, and the Windows key, whose press and release are always
	// reported: once both have arrived, so has everything before them
	static void typeWithEndMarks(const QStringList& typed, const QSignalSpy& spy, int expectedReports)
	{
		KeyRecordingWindow::clear();
		KeyTypist typist;
		QVERIFY(typist.type(KeyRecordingWindow::Area, typed + words("key z key super")));
		QTRY_VERIFY_WITH_TIMEOUT(KeyRecordingWindow::keys().contains(QStringLiteral("up Z")), KeyTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= expectedReports + int(EndMarks.size()) ||
									 (spy.isEmpty() == false && spy.last().value(0).value<Shortcut>() == Shortcut::SuperKeyUp),
								 KeyTimeout);
	}

	static inline const Shortcuts EndMarks{Shortcut::SuperKeyDown, Shortcut::SuperKeyUp};

};


QTEST_GUILESS_MAIN(tst_WindowsKeyboardShortcutTrapper)
#include "tst_WindowsKeyboardShortcutTrapper.moc"
