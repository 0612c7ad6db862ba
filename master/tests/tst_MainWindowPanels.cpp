// The console's window over three real talvo-servers on an X display of the test's own, with each
// side panel opened by its button through XTEST: the panel takes its place in the window with
// everything of it inside the window, and the window is saved as build/main-window-<panel>.png to be
// looked at. The spotlight holds a middle-clicked computer, the slideshow shows one, the screenshots
// panel lists a screenshot of one.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>

#include "ComputerMonitoringWidget.h"
#include "LiveClassroom.h"
#include "MainWindow.h"
#include "PointerTestSupport.h"
#include "RfbTestSupport.h"
#include "SandboxedTestMain.h"
#include "Screenshot.h"
#include "SlideshowModel.h"
#include "SlideshowPanel.h"
#include "SpotlightModel.h"
#include "SpotlightPanel.h"

using namespace PointerTestSupport;

namespace {

constexpr int Students = 3;
constexpr int Timeout = LiveClassroom::Timeout;
const QRect WindowGeometry(0, 0, 1024, 768);

}

class tst_MainWindowPanels : public QObject
{
	Q_OBJECT
public:
	static inline VirtualDisplay* s_display{nullptr};

private Q_SLOTS:
	void initTestCase()
	{
		START_CLASSROOM_ON_DISPLAY(m_classroom, m_directory, Students);
		QVERIFY(m_classroom.waitForConnected());

		Screenshot screenshot;
		QVERIFY(screenshot.take(m_classroom.computer(0)));

		m_window = m_classroom.master()->mainWindow();
		m_window->setGeometry(WindowGeometry);
		m_window->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_window));
	}

	void panels_data()
	{
		QTest::addColumn<QString>("panel");
		QTest::addColumn<QString>("button");

		QTest::newRow("locations and computers") << "ComputerSelectPanel" << "computerSelectPanelButton";
		QTest::newRow("screenshots") << "ScreenshotManagementPanel" << "screenshotManagementPanelButton";
		QTest::newRow("slideshow") << "SlideshowPanel" << "slideshowPanelButton";
		QTest::newRow("spotlight") << "SpotlightPanel" << "spotlightPanelButton";
	}

	void panels()
	{
		QFETCH(QString, panel);
		QFETCH(QString, button);

		auto* panelButton = m_window->findChild<QToolButton*>(button);
		auto* widget = m_window->findChild<QWidget*>(panel);
		QVERIFY(panelButton && widget);
		QVERIFY(widget->isVisible() == false);
		QVERIFY(clickButton(*s_display, panelButton, Timeout));
		// shown, and laid out by its splitter at least as wide as its contents need
		QTRY_VERIFY_WITH_TIMEOUT(widget->isVisible() && widget->width() >= widget->minimumSizeHint().width(), Timeout);
		QVERIFY(panelButton->isChecked());

		prepare(widget);

		const auto shot = RfbTestSupport::buildDirectory() + QStringLiteral("/main-window-%1.png").arg(panel);
		QVERIFY(m_window->grab().save(shot));

		// all of its buttons in the window
		const QRect windowRect(QPoint(0, 0), m_window->size());
		for (auto* child : widget->findChildren<QAbstractButton*>())
		{
			if (child->isVisibleTo(widget))
			{
				const QRect rect(child->mapTo(m_window, QPoint(0, 0)), child->size());
				QVERIFY2(windowRect.contains(rect), qPrintable(child->objectName() + QStringLiteral(" cut off in ") + shot));
			}
		}

		QVERIFY(clickButton(*s_display, panelButton, Timeout));
		QTRY_VERIFY_WITH_TIMEOUT(widget->isVisible() == false, Timeout);
	}

private:
	// what a teacher would see there after a moment's use
	void prepare(QWidget* widget)
	{
		auto* mainView = m_window->findChild<ComputerMonitoringWidget*>(QStringLiteral("computerMonitoringWidget"));
		if (auto* spotlight = qobject_cast<SpotlightPanel*>(widget))
		{
			QVERIFY(clickItem(*s_display, mainView, mainView->model()->index(1, 0), MiddleButton, Timeout));
			QTRY_COMPARE_WITH_TIMEOUT(spotlight->model()->rowCount(), 1, Timeout);
			waitForColour(spotlight->monitoringWidget(), m_classroom.student(1).colour);
		}
		else if (auto* slideshow = qobject_cast<SlideshowPanel*>(widget))
		{
			QTRY_VERIFY_WITH_TIMEOUT(slideshow->model()->currentControlInterface().isNull() == false, Timeout);
			const auto shown = slideshow->model()->currentControlInterface();
			for (int index = 0; index < m_classroom.size(); ++index)
			{
				if (m_classroom.computer(index) == shown)
				{
					waitForColour(slideshow->monitoringWidget(), m_classroom.student(index).colour);
				}
			}
		}
		else if (widget->objectName() == QLatin1String("ScreenshotManagementPanel"))
		{
			auto* list = widget->findChild<QListView*>(QStringLiteral("list"));
			QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, Timeout);
			list->setCurrentIndex(list->model()->index(0, 0));
			// the preview in the panel's width, in the shape of the screen
			auto* preview = widget->findChild<QLabel*>(QStringLiteral("previewLbl"));
			QVERIFY(preview->pixmap().isNull() == false);
			QTRY_VERIFY_WITH_TIMEOUT(preview->width() > widget->width() / 2 && preview->height() >= preview->width() / 2,
									 Timeout);
		}
	}

	static void waitForColour(ComputerMonitoringWidget* view, const QColor& colour)
	{
		constexpr double Share = 0.2;
		QVERIFY(QTest::qWaitFor([&]() { return LiveClassroom::colourShare(view->viewport()->grab().toImage(), colour) > Share; },
								Timeout));
	}

	QTemporaryDir m_directory;
	LiveClassroom m_classroom;
	MainWindow* m_window{nullptr};

};


int main(int argc, char* argv[])
{
	return runOnVirtualDisplay<tst_MainWindowPanels>(argc, argv);
}

#include "tst_MainWindowPanels.moc"
