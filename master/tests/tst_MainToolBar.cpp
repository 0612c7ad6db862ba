// The main window's tool bar: the teacher's tool tip and icon-only choices from the per-user settings and
// its context menu, no overflow button however narrow the window, and its minimum size in both orientations.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "MainToolBar.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestMaster.h"
#include "ToolButton.h"
#include "UserConfig.h"

namespace {

constexpr int Timeout = 10000;
constexpr int MenuPollInterval = 10;
// wide enough buttons that a dozen of them never fit into a 400 px window
constexpr int ButtonCount = 12;
constexpr int NarrowWindowWidth = 400;
constexpr int ResizeStep = 50;

QIcon testIcon()
{
	QPixmap pixmap(MainToolBar::IconSize, MainToolBar::IconSize);
	pixmap.fill(Qt::darkCyan);
	return QIcon(pixmap);
}

ToolButton* addFeatureButton(MainToolBar* toolBar, int number)
{
	auto* button = new ToolButton(testIcon(), QStringLiteral("Feature %1").arg(number), {},
								  QStringLiteral("Description of feature %1").arg(number));
	button->addTo(toolBar);
	return button;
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

struct MenuEntry
{
	QString text;
	bool checkable;
	bool checked;
};

// Opens the tool bar's context menu as a right click would, notes its entries and chooses the one with
// the given text; a menu that does not show within the timeout fails the test instead of hanging it.
QList<MenuEntry> chooseFromContextMenu(MainToolBar* toolBar, const QString& choice)
{
	QList<MenuEntry> entries;
	QElapsedTimer elapsed;
	elapsed.start();

	QTimer timer;
	timer.setInterval(MenuPollInterval);
	QObject::connect(&timer, &QTimer::timeout, [&]() {
		auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
		if (menu == nullptr)
		{
			if (elapsed.elapsed() > Timeout)
			{
				timer.stop();
			}
			return;
		}
		timer.stop();
		QAction* chosen = nullptr;
		const auto actions = menu->actions();
		for (auto* action : actions)
		{
			entries.append({action->text(), action->isCheckable(), action->isChecked()});
			if (action->text() == choice)
			{
				chosen = action;
			}
		}
		menu->hide();
		if (chosen)
		{
			chosen->trigger();
		}
	});
	timer.start();

	const QPoint position(4, 4);
	QContextMenuEvent event(QContextMenuEvent::Mouse, position, toolBar->mapToGlobal(position));
	QApplication::sendEvent(toolBar, &event);

	return entries;
}

}


class tst_MainToolBar : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		TalvoCore::config().setUserConfigurationDirectory(m_directory.path());
		// the tool bar reaches the user's settings through the master object, as the program makes it
		m_master.setParent(TalvoCore::instance());
	}

	void init()
	{
		QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
		m_userConfig = std::make_unique<UserConfig>(QStringLiteral("TalvoMaster"));
		m_master.setUserSettingsObject(m_userConfig.get());
	}

	void cleanup()
	{
		QToolTip::hideText();
		QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible() == false, Timeout);
		m_master.setUserSettingsObject(nullptr);
		m_userConfig.reset();
		ToolButton::setIconOnlyMode(nullptr, false);
		ToolButton::s_toolTipsDisabled = false;
	}

	void cleanupTestCase()
	{
		m_master.setParent(nullptr);
	}

	void choices_data()
	{
		QTest::addColumn<bool>("noToolTips");
		QTest::addColumn<bool>("iconOnly");
		QTest::addColumn<QString>("choice");

		QTest::newRow("tool tips on, switched off") << false << false << "Disable tooltips";
		QTest::newRow("tool tips off, switched on again") << true << false << "Disable tooltips";
		QTest::newRow("labels shown, switched to icons only") << false << false << "Show icons only";
		QTest::newRow("icons only, labels shown again") << false << true << "Show icons only";
		QTest::newRow("both stored, tool tips switched on") << true << true << "Disable tooltips";
	}

	// the stored choices hold from the start, also for buttons added after the tool bar, and the
	// context menu shows and toggles them
	void choices()
	{
		QFETCH(bool, noToolTips);
		QFETCH(bool, iconOnly);
		QFETCH(QString, choice);

		m_userConfig->setNoToolTips(noToolTips);
		m_userConfig->setToolButtonIconOnlyMode(iconOnly);

		QMainWindow window;
		auto* toolBar = new MainToolBar(&window);
		window.addToolBar(Qt::TopToolBarArea, toolBar);
		QCOMPARE(toolBar->windowTitle(), QStringLiteral("Configuration"));
		QCOMPARE(toolBar->iconSize(), QSize(MainToolBar::IconSize, MainToolBar::IconSize));

		// the main window makes its feature buttons once the tool bar exists
		auto* button = addFeatureButton(toolBar, 1);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window, Timeout));

		const auto style = [](bool iconOnly) {
			return iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon;
		};
		QCOMPARE(button->toolButtonStyle(), style(iconOnly));
		sendEnter(button);
		QCOMPARE(QToolTip::isVisible(), noToolTips == false);
		sendLeave(button);
		QToolTip::hideText();
		QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible() == false, Timeout);

		const auto entries = chooseFromContextMenu(toolBar, choice);
		QCOMPARE(entries.size(), 2);
		QCOMPARE(entries[0].text, QStringLiteral("Disable tooltips"));
		QVERIFY(entries[0].checkable);
		QCOMPARE(entries[0].checked, noToolTips);
		QCOMPARE(entries[1].text, QStringLiteral("Show icons only"));
		QVERIFY(entries[1].checkable);
		QCOMPARE(entries[1].checked, iconOnly);

		const auto expectNoToolTips = choice == QLatin1String("Disable tooltips") ? noToolTips == false : noToolTips;
		const auto expectIconOnly = choice == QLatin1String("Show icons only") ? iconOnly == false : iconOnly;
		QCOMPARE(m_userConfig->noToolTips(), expectNoToolTips);
		QCOMPARE(m_userConfig->toolButtonIconOnlyMode(), expectIconOnly);
		QCOMPARE(ToolButton::s_toolTipsDisabled, expectNoToolTips);
		QCOMPARE(ToolButton::iconOnlyMode(), expectIconOnly);
		QCOMPARE(button->toolButtonStyle(), style(expectIconOnly));

		sendEnter(button);
		QCOMPARE(QToolTip::isVisible(), expectNoToolTips == false);
		sendLeave(button);
	}

	void noOverflowButton_data()
	{
		QTest::addColumn<Qt::ToolBarArea>("area");

		QTest::newRow("top") << Qt::TopToolBarArea;
		QTest::newRow("left") << Qt::LeftToolBarArea;
	}

	// every button stays shown in a window far too small for them, also after the pointer left
	void noOverflowButton()
	{
		QFETCH(Qt::ToolBarArea, area);

		QMainWindow window;
		auto* toolBar = new MainToolBar(&window);
		window.addToolBar(area, toolBar);
		QList<ToolButton*> buttons;
		for (int i = 0; i < ButtonCount; ++i)
		{
			buttons.append(addFeatureButton(toolBar, i));
		}
		window.setCentralWidget(new QWidget);
		window.resize(NarrowWindowWidth, NarrowWindowWidth);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window, Timeout));

		// the window is really too small: the buttons need more than it offers
		const auto buttonLength = toolBar->orientation() == Qt::Horizontal ? buttons.first()->sizeHint().width()
																			: buttons.first()->sizeHint().height();
		QVERIFY(buttonLength * ButtonCount > NarrowWindowWidth);

		const auto checkAllShown = [&]() {
			auto* extensionButton = toolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
			QVERIFY(extensionButton == nullptr || extensionButton->size().isEmpty());
			for (auto* button : std::as_const(buttons))
			{
				QVERIFY2(button->isVisible(), qPrintable(button->text()));
			}
		};

		checkAllShown();
		sendLeave(toolBar);
		QApplication::processEvents();
		checkAllShown();

		// turned the other way round, it stays expanded
		window.addToolBar(area == Qt::TopToolBarArea ? Qt::LeftToolBarArea : Qt::TopToolBarArea, toolBar);
		QTRY_VERIFY_WITH_TIMEOUT(toolBar->orientation() != (area == Qt::TopToolBarArea ? Qt::Horizontal : Qt::Vertical),
								 Timeout);
		sendLeave(toolBar);
		QApplication::processEvents();
		checkAllShown();
	}

	void minimumSize_data()
	{
		QTest::addColumn<Qt::ToolBarArea>("area");
		QTest::addColumn<Qt::Orientation>("orientation");

		QTest::newRow("horizontal") << Qt::TopToolBarArea << Qt::Horizontal;
		QTest::newRow("vertical") << Qt::LeftToolBarArea << Qt::Vertical;
	}

	// the layout's contents across the tool bar, nothing along it
	void minimumSize()
	{
		QFETCH(Qt::ToolBarArea, area);
		QFETCH(Qt::Orientation, orientation);

		QMainWindow window;
		auto* toolBar = new MainToolBar(&window);
		window.addToolBar(area, toolBar);
		addFeatureButton(toolBar, 1);
		addFeatureButton(toolBar, 2);
		window.setCentralWidget(new QWidget);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window, Timeout));
		QCOMPARE(toolBar->orientation(), orientation);

		auto* layout = toolBar->findChild<QLayout*>();
		QVERIFY(layout);
		QTRY_VERIFY_WITH_TIMEOUT(layout->contentsRect().isEmpty() == false, Timeout);

		// the size follows the tool bar's resizes once its layout is at work
		window.resize(window.size() + QSize(ResizeStep, ResizeStep));
		const auto expected = [&]() {
			const auto contents = layout->contentsRect();
			return orientation == Qt::Horizontal ? QSize(0, contents.height()) : QSize(contents.width(), 0);
		};
		QTRY_COMPARE_WITH_TIMEOUT(toolBar->minimumSize(), expected(), Timeout);
		QVERIFY(expected().isNull() == false);
	}

private:
	QTemporaryDir m_directory;
	TestMaster m_master;
	std::unique_ptr<UserConfig> m_userConfig;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_MainToolBar, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_MainToolBar.moc"
