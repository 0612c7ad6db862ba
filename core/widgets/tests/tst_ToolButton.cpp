// The tool-bar button: its labels, its own tool tips, icon-only mode and its proportions.
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

#include <memory>

#include "ToolButton.h"

namespace {

constexpr int Timeout = 10000;

QIcon testIcon(int size)
{
	QPixmap pixmap(size, size);
	pixmap.fill(Qt::red);
	return QIcon(pixmap);
}

void sendEnter(QWidget* widget)
{
	const QPointF inside(widget->width() / 2, widget->height() / 2);
	QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
	QApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget* widget)
{
	QEvent leave(QEvent::Leave);
	QApplication::sendEvent(widget, &leave);
}

}


class tst_ToolButton : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		// away from every window the test shows, which would otherwise greet the pointer on their own
		QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
	}

	void cleanup()
	{
		// Qt hides a tool tip a moment after it is told to
		QToolTip::hideText();
		QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible() == false, Timeout);
		ToolButton::setIconOnlyMode(nullptr, false);
		ToolButton::s_toolTipsDisabled = false;
	}

	void labelFollowsCheckedState_data()
	{
		QTest::addColumn<QString>("altLabel");
		QTest::addColumn<QString>("checkedText");

		QTest::newRow("alternative label while checked") << "Stop demo" << "Stop demo";
		QTest::newRow("no alternative label") << "" << "Demo";
	}

	void labelFollowsCheckedState()
	{
		QFETCH(QString, altLabel);
		QFETCH(QString, checkedText);

		ToolButton button(testIcon(32), QStringLiteral("Demo"), altLabel, QStringLiteral("Show your screen"),
						  QKeySequence(QStringLiteral("Ctrl+D")));
		button.setCheckable(true);
		QCOMPARE(button.text(), QStringLiteral("Demo"));
		QCOMPARE(button.shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
		QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
		QVERIFY(button.autoRaise());

		// the shortcut stays whatever the label
		button.setChecked(true);
		QCOMPARE(button.text(), checkedText);
		QCOMPARE(button.shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
		button.setChecked(false);
		QCOMPARE(button.text(), QStringLiteral("Demo"));
		QCOMPARE(button.shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
	}

	void toolTips_data()
	{
		QTest::addColumn<QString>("description");
		QTest::addColumn<bool>("iconOnly");
		QTest::addColumn<bool>("disabled");
		QTest::addColumn<QString>("toolTip");

		QTest::newRow("description") << "Lock the screens" << false << false << "Lock the screens";
		QTest::newRow("no description: the label") << "" << false << false << "Lock";
		QTest::newRow("icon only: the label") << "Lock the screens" << true << false << "Lock";
		QTest::newRow("tool tips switched off") << "Lock the screens" << false << true << "";
	}

	void toolTips()
	{
		QFETCH(QString, description);
		QFETCH(bool, iconOnly);
		QFETCH(bool, disabled);
		QFETCH(QString, toolTip);

		ToolButton::s_toolTipsDisabled = disabled;
		QMainWindow window;
		auto* button = new ToolButton(testIcon(32), QStringLiteral("Lock"), {}, description);
		window.setCentralWidget(button);
		ToolButton::setIconOnlyMode(&window, iconOnly);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window, Timeout));

		sendEnter(button);
		QCOMPARE(QToolTip::isVisible(), toolTip.isEmpty() == false);
		QCOMPARE(QToolTip::text(), toolTip);

		// Qt's own tool tip events do not show anything else
		QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), button->mapToGlobal(QPoint(1, 1)));
		button->setToolTip(QStringLiteral("automatic"));
		QApplication::sendEvent(button, &help);
		QCOMPARE(QToolTip::text(), toolTip);

		// a press hides it
		QTest::mousePress(button, Qt::LeftButton);
		QVERIFY(QToolTip::isVisible() == false);
		QTest::mouseRelease(button, Qt::LeftButton);
	}

	void leavingIntoAPopupKeepsTheToolTip()
	{
		QWidget window;
		auto* button = new ToolButton(testIcon(32), QStringLiteral("Power"), {}, QStringLiteral("Power on or off"));
		button->setParent(&window);
		button->setGeometry(10, 10, 80, 60);
		window.setGeometry(100, 100, 200, 200);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window, Timeout));

		QCursor::setPos(button->mapToGlobal(QPoint(40, 30)));
		sendEnter(button);
		QVERIFY(QToolTip::isVisible());

		// the menu of the button opens under the pointer: Qt says the pointer left, but it is still there
		sendLeave(button);
		QCoreApplication::processEvents();
		QVERIFY(QToolTip::isVisible());

		QCursor::setPos(button->mapToGlobal(QPoint(150, 150)));
		QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible() == false, Timeout);
	}

	void iconOnlyModeReachesEveryButtonBelowTheWindow()
	{
		QMainWindow window;
		auto* toolBar = window.addToolBar(QStringLiteral("Features"));
		auto* lock = new ToolButton(testIcon(32), QStringLiteral("Lock"));
		auto* demo = new ToolButton(testIcon(32), QStringLiteral("Demo"));
		lock->addTo(toolBar);
		demo->addTo(toolBar);
		QCOMPARE(toolBar->actions().value(0)->text(), QStringLiteral("Lock"));
		QCOMPARE(toolBar->actions().value(1)->text(), QStringLiteral("Demo"));
		ToolButton outside(testIcon(32), QStringLiteral("Elsewhere"));

		ToolButton::setIconOnlyMode(&window, true);
		QVERIFY(ToolButton::iconOnlyMode());
		QCOMPARE(lock->toolButtonStyle(), Qt::ToolButtonIconOnly);
		QCOMPARE(demo->toolButtonStyle(), Qt::ToolButtonIconOnly);
		QCOMPARE(outside.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

		ToolButton::setIconOnlyMode(&window, false);
		QCOMPARE(lock->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
	}

	void sizeHintIsWideEnough_data()
	{
		QTest::addColumn<QString>("label");
		QTest::addColumn<int>("iconSize");
		QTest::addColumn<bool>("widened");

		QTest::newRow("narrow label under a large icon") << "A" << 64 << true;
		QTest::newRow("long label") << "Distribute files to the computers" << 16 << false;
	}

	void sizeHintIsWideEnough()
	{
		QFETCH(QString, label);
		QFETCH(int, iconSize);
		QFETCH(bool, widened);

		ToolButton button(testIcon(iconSize), label);
		button.setIconSize(QSize(iconSize, iconSize));
		QToolButton plain;
		plain.setIcon(testIcon(iconSize));
		plain.setIconSize(QSize(iconSize, iconSize));
		plain.setText(label);
		plain.setAutoRaise(true);
		plain.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

		const auto base = plain.sizeHint();
		const auto hint = button.sizeHint();
		QCOMPARE(hint.height(), base.height());
		QCOMPARE(hint.width(), qMax(base.width(), int(base.height() * 1.3)));
		QCOMPARE(hint.width() > base.width(), widened);
	}

};


QTEST_MAIN(tst_ToolButton)
#include "tst_ToolButton.moc"
