// The slideshow over three real talvo-servers, on an X display of the test's own and driven by XTEST
// clicks: the order in which it shows the computers (skipping one whose server stopped, and none
// at all when nothing is connected), pausing and the duration setting, Previous on the first row,
// detaching into a window of its own and back into its place, and Ctrl with the wheel left alone.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "ComputerMonitoringWidget.h"
#include "LiveClassroom.h"
#include "PointerTestSupport.h"
#include "SandboxedTestMain.h"
#include "SlideshowModel.h"
#include "SlideshowPanel.h"

using namespace PointerTestSupport;
using State = ComputerControlInterface::State;

namespace {

constexpr int Students = 3;
constexpr int Timeout = LiveClassroom::Timeout;
// the advance timer at a short interval, so that a sequence takes a moment
constexpr int ShortInterval = 100;
constexpr int WheelNotch = 120;
constexpr double LargeShare = 0.3;
constexpr int ThumbnailSizeStep = 40;

}

class tst_SlideshowPanel : public QObject
{
	Q_OBJECT
public:
	static inline VirtualDisplay* s_display{nullptr};

private Q_SLOTS:
	void initTestCase()
	{
		START_CLASSROOM_ON_DISPLAY(m_classroom, m_directory, Students);

		// placed as in the main window: in a splitter, before the spotlight's place
		m_window = std::make_unique<QSplitter>();
		m_mainView = new ComputerMonitoringWidget;
		m_panel = new SlideshowPanel(m_classroom.master()->userConfig(), m_mainView);
		m_window->addWidget(m_panel);
		m_window->addWidget(new QLabel(QStringLiteral("beside")));
		m_window->addWidget(m_mainView);
		m_window->setGeometry(0, 0, 1000, 500);
		m_window->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
		QVERIFY(m_classroom.waitForConnected());
	}

	void cleanupTestCase()
	{
		m_window.reset();
	}

	void init()
	{
		// paused, with the first row as the last one shown
		button("startStopButton")->setChecked(false);
		m_panel->model()->setCurrentRow(0);
	}

	// the computer shown fills the panel in its server's colour, at the slider's interval
	void showsAtSliderInterval()
	{
		auto* slider = m_panel->findChild<QSlider*>(QStringLiteral("durationSlider"));
		slider->setValue(slider->minimum());
		QVERIFY(clickButton(*s_display, button("startStopButton"), Timeout));
		QTRY_VERIFY_WITH_TIMEOUT(m_panel->model()->isRunning(), Timeout);
		QCOMPARE(m_panel->model()->duration(), slider->minimum());

		QTRY_COMPARE_WITH_TIMEOUT(studentShown(), 1, Timeout);
		QVERIFY(QTest::qWaitFor([this]() {
			return LiveClassroom::colourShare(m_panel->monitoringWidget()->viewport()->grab().toImage(),
											  m_classroom.student(1).colour) > LargeShare;
		}, Timeout));
	}

	void durationWhilePaused()
	{
		auto* slider = m_panel->findChild<QSlider*>(QStringLiteral("durationSlider"));
		slider->setValue(5000);
		QCOMPARE(m_panel->findChild<QLabel*>(QStringLiteral("durationLabel"))->text(), QStringLiteral("5 s"));
		QCOMPARE(m_classroom.master()->userConfig().slideshowDuration(), 5000);
		QCOMPARE(m_panel->model()->isRunning(), false);
		QCOMPARE(button("startStopButton")->isChecked(), false);
	}

	void previousOnFirstRow()
	{
		QCOMPARE(studentShown(), 0);
		QVERIFY(clickButton(*s_display, button("showPreviousButton"), Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(studentShown(), 0, Timeout);
		QCOMPARE(m_panel->model()->currentRow(), 0);
	}

	void separateWindow()
	{
		QVERIFY(clickButton(*s_display, button("viewInSeparateWindowButton"), Timeout));
		QTRY_VERIFY_WITH_TIMEOUT(m_panel->isWindow(), Timeout);
		QCOMPARE(m_panel->parentWidget(), nullptr);
		QCOMPARE(m_panel->windowTitle(), QStringLiteral("Lumeno – Slideshow"));
		QVERIFY(m_panel->windowState().testFlag(Qt::WindowMaximized));
		QVERIFY(QTest::qWaitForWindowExposed(m_panel));

		QVERIFY(clickButton(*s_display, button("viewInSeparateWindowButton"), Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->parentWidget(), static_cast<QWidget*>(m_window.get()), Timeout);
		QCOMPARE(m_window->indexOf(m_panel), 0);
		QVERIFY(m_panel->isVisible());
	}

	void wheelWithCtrl()
	{
		auto* view = m_panel->monitoringWidget();
		const auto iconSize = view->iconSize();
		const auto screenSize = m_mainView->computerScreenSize();
		QSignalSpy adjusted(view, &ComputerMonitoringWidget::computerScreenSizeAdjusted);

		for (const auto delta : {WheelNotch, -WheelNotch})
		{
			const QPointF centre(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
			QWheelEvent event(centre, view->viewport()->mapToGlobal(centre), {}, QPoint(0, delta), Qt::NoButton,
							  Qt::ControlModifier, Qt::NoScrollPhase, false);
			QApplication::sendEvent(view->viewport(), &event);
		}
		QCOMPARE(view->iconSize(), iconSize);
		QCOMPARE(m_mainView->computerScreenSize(), screenSize);
		QCOMPARE(adjusted.count(), 0);
	}

	// the main view's thumbnail size is not the slideshow's: its image keeps the panel's size
	void thumbnailSizeChange()
	{
		auto* view = m_panel->monitoringWidget();
		const auto iconSize = view->iconSize();
		const auto thumbnailSize = m_mainView->computerScreenSize();
		m_mainView->setComputerScreenSize(thumbnailSize + ThumbnailSizeStep);
		QCOMPARE(m_classroom.master()->computerControlListModel()->computerScreenSize().width(), thumbnailSize + ThumbnailSizeStep);
		QCOMPARE(view->iconSize(), iconSize);
		m_mainView->setComputerScreenSize(thumbnailSize);
	}

	// the last two stop servers and leave them stopped: a port given up for a moment may be taken by
	// another test's server
	void sequence_data()
	{
		QTest::addColumn<int>("stopped");
		QTest::addColumn<QList<int>>("rows");

		QTest::newRow("all connected") << -1 << QList<int>{1, 2, 0, 1};
		QTest::newRow("row 1's server stopped") << 1 << QList<int>{2, 0, 2};
	}

	void sequence()
	{
		QFETCH(int, stopped);
		QFETCH(QList<int>, rows);

		if (stopped >= 0)
		{
			m_classroom.student(stopped).server->stop();
			QTRY_VERIFY_WITH_TIMEOUT(m_classroom.computer(stopped)->state() != State::Connected, Timeout);
		}

		auto* model = m_panel->model();
		QList<int> shown;
		// taken once each step has finished: a step tries rows in passing
		QTimer recorder;
		recorder.setSingleShot(true);
		recorder.setInterval(0);
		connect(&recorder, &QTimer::timeout, this, [&]() { shown.append(studentShown()); });
		connect(model, &QAbstractItemModel::rowsInserted, &recorder, qOverload<>(&QTimer::start));

		model->setRunning(true, ShortInterval);
		QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= rows.size(), Timeout);
		model->setRunning(false, ShortInterval);
		QCOMPARE(shown.mid(0, rows.size()), rows);
	}

	void nothingConnected()
	{
		for (int index = 0; index < Students; ++index)
		{
			m_classroom.student(index).server->stop();
		}
		QTRY_VERIFY_WITH_TIMEOUT(std::none_of(m_classroom.master()->allComputers().cbegin(),
											  m_classroom.master()->allComputers().cend(), &LiveClassroom::isShown),
								 Timeout);

		for (int step = 0; step < Students + 1; ++step)
		{
			QVERIFY(clickButton(*s_display, button("showNextButton"), Timeout));
			QTRY_VERIFY_WITH_TIMEOUT(m_panel->model()->currentControlInterface().isNull(), Timeout);
			QCOMPARE(m_panel->model()->currentRow(), 0);
			QCOMPARE(m_panel->model()->rowCount(), 0);
		}
	}

private:
	QToolButton* button(const char* name) const
	{
		return m_panel->findChild<QToolButton*>(QLatin1String(name));
	}

	// the student whose computer the slideshow shows, or -1
	int studentShown() const
	{
		const auto current = m_panel->model()->currentControlInterface();
		for (int index = 0; index < m_classroom.size(); ++index)
		{
			if (current && current == m_classroom.computer(index))
			{
				return index;
			}
		}
		return -1;
	}

	QTemporaryDir m_directory;
	LiveClassroom m_classroom;
	std::unique_ptr<QSplitter> m_window;
	ComputerMonitoringWidget* m_mainView{nullptr};
	SlideshowPanel* m_panel{nullptr};

};


int main(int argc, char* argv[])
{
	return runOnVirtualDisplay<tst_SlideshowPanel>(argc, argv);
}

#include "tst_SlideshowPanel.moc"
