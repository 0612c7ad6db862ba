// The spotlight beside the main view over three real talvo-servers, on an X display of the test's own
// and driven by XTEST clicks: a middle click picks a computer (which then runs in real time) and
// one in the spotlight drops it, the real-time toggle and its setting, a computer picked twice, the
// powered-on filter hiding one that stays picked, the help text, and computers that leave the
// watched computers (unchecked, or all of them at a reload) leaving the spotlight with them.
#include <QApplication>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "ComputerMonitoringWidget.h"
#include "LiveClassroom.h"
#include "ModalDialogAnswerer.h"
#include "PointerTestSupport.h"
#include "SandboxedTestMain.h"
#include "SpotlightModel.h"
#include "SpotlightPanel.h"

using namespace PointerTestSupport;
using UpdateMode = ComputerControlInterface::UpdateMode;

namespace {

constexpr int Students = 3;
constexpr int Timeout = LiveClassroom::Timeout;
// the spotlight's one large image fills most of its view in the computer's colour
constexpr double LargeShare = 0.3;
constexpr int ThumbnailSizeStep = 40;

}

class tst_SpotlightPanel : public QObject
{
	Q_OBJECT
public:
	static inline VirtualDisplay* s_display{nullptr};

private Q_SLOTS:
	void initTestCase()
	{
		START_CLASSROOM_ON_DISPLAY(m_classroom, m_directory, Students);

		m_window = std::make_unique<QWidget>();
		auto* layout = new QHBoxLayout(m_window.get());
		m_mainView = new ComputerMonitoringWidget;
		m_panel = new SpotlightPanel(m_classroom.master()->userConfig(), m_mainView);
		layout->addWidget(m_mainView, 1);
		layout->addWidget(m_panel, 1);
		m_window->setGeometry(0, 0, 1000, 500);
		m_window->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
		QVERIFY(m_classroom.waitForConnected());
	}

	void cleanupTestCase()
	{
		m_window.reset();
	}

	void cleanup()
	{
		for (int index = 0; index < m_classroom.size(); ++index)
		{
			m_panel->model()->remove(m_classroom.computer(index));
		}
		m_mainView->clearSelection();
		m_panel->setRealtimeView(true);
	}

	// a middle click in the main view adds and selects; one in the spotlight removes; the last
	// removal brings back the help text
	void middleClicks()
	{
		QCOMPARE(page(), QStringLiteral("helpPage"));
		const auto computer = m_classroom.computer(1);
		QVERIFY(clickItem(*s_display, m_mainView, mainIndex(1), MiddleButton, Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->model()->rowCount(), 1, Timeout);
		QCOMPARE(m_panel->model()->controlInterfaces(), ComputerControlInterfaceList{computer});
		QVERIFY(m_mainView->selectionModel()->isSelected(mainIndex(1)));
		QCOMPARE(computer->updateMode(), UpdateMode::Realtime);
		QCOMPARE(page(), QStringLiteral("viewPage"));

		// shown large, in its server's colour
		QVERIFY(QTest::qWaitFor([&]() {
			return LiveClassroom::colourShare(m_panel->monitoringWidget()->viewport()->grab().toImage(),
											  m_classroom.student(1).colour) > LargeShare;
		}, Timeout));

		auto* view = m_panel->monitoringWidget();
		QVERIFY(clickItem(*s_display, view, view->model()->index(0, 0), MiddleButton, Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->model()->rowCount(), 0, Timeout);
		QVERIFY(m_panel->model()->controlInterfaces().isEmpty());
		QCOMPARE(computer->updateMode(), UpdateMode::Thumbnails);
		QCOMPARE(page(), QStringLiteral("helpPage"));
	}

	void realtimeToggle_data()
	{
		QTest::addColumn<bool>("realtime");

		QTest::newRow("off: thumbnails") << false;
		QTest::newRow("on: real time") << true;
	}

	void realtimeToggle()
	{
		QFETCH(bool, realtime);

		m_panel->setRealtimeView(realtime == false);
		addByButton({0, 2});
		const auto expected = realtime ? UpdateMode::Realtime : UpdateMode::Thumbnails;
		QVERIFY(m_classroom.computer(0)->updateMode() != expected);

		QVERIFY(clickButton(*s_display, button("realtimeViewButton"), Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(button("realtimeViewButton")->isChecked(), realtime, Timeout);
		QCOMPARE(m_classroom.computer(0)->updateMode(), expected);
		QCOMPARE(m_classroom.computer(2)->updateMode(), expected);
		QCOMPARE(m_classroom.computer(1)->updateMode(), UpdateMode::Thumbnails);
		QCOMPARE(m_classroom.master()->userConfig().spotlightRealtime(), realtime);
	}

	// listed twice, shown once; one removal takes both
	void addedTwice()
	{
		addByButton({0});
		addByButton({0});
		QCOMPARE(m_panel->model()->controlInterfaces().count(m_classroom.computer(0)), 2);
		QCOMPARE(m_panel->model()->rowCount(), 1);

		auto* view = m_panel->monitoringWidget();
		view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
		QVERIFY(clickButton(*s_display, button("removeButton"), Timeout));
		QTRY_VERIFY_WITH_TIMEOUT(m_panel->model()->controlInterfaces().isEmpty(), Timeout);
		QCOMPARE(page(), QStringLiteral("helpPage"));
	}

	void emptySelection_data()
	{
		QTest::addColumn<QString>("buttonName");
		QTest::addColumn<QString>("text");

		QTest::newRow("add") << "addButton" << "Please select at least one computer to add.";
		QTest::newRow("remove") << "removeButton" << "Please select at least one computer to remove.";
	}

	void emptySelection()
	{
		QFETCH(QString, buttonName);
		QFETCH(QString, text);

		addByButton({2});
		m_mainView->clearSelection();
		m_panel->monitoringWidget()->clearSelection();

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		QVERIFY(clickButton(*s_display, button(buttonName), Timeout));
		QList<ModalDialogAnswerer::MessageBox> boxes;
		QTRY_VERIFY_WITH_TIMEOUT((boxes += answerer.takeMessageBoxes()).isEmpty() == false, Timeout);
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.first().title, QStringLiteral("Spotlight"));
		QCOMPARE(boxes.first().text, text);
		QCOMPARE(answerer.unexpectedDialogs(), 0);
		QCOMPARE(m_panel->model()->controlInterfaces(), ComputerControlInterfaceList{m_classroom.computer(2)});
	}

	// the main view's filter hides a computer whose server stopped; it stays picked and comes back
	void poweredOnFilter()
	{
		addByButton({2});
		const auto computer = m_classroom.computer(2);
		m_mainView->setFilterPoweredOnComputers(true);

		auto& student = m_classroom.student(2);
		student.server->stop();
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->model()->rowCount(), 0, Timeout);
		QCOMPARE(m_panel->model()->controlInterfaces(), ComputerControlInterfaceList{computer});
		QCOMPARE(page(), QStringLiteral("helpPage"));

		QVERIFY2(student.server->start(), qPrintable(LiveClassroom::serverLog(*student.server)));
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->model()->rowCount(), 1, Timeout);
		QCOMPARE(page(), QStringLiteral("viewPage"));
		m_mainView->setFilterPoweredOnComputers(false);
		QVERIFY(m_classroom.waitForConnected());
	}

	// the main view's thumbnail size is not the spotlight's: its images keep the panel's size
	void thumbnailSizeChange()
	{
		addByButton({0});
		auto* view = m_panel->monitoringWidget();
		const auto iconSize = view->iconSize();
		const auto thumbnailSize = m_mainView->computerScreenSize();
		m_mainView->setComputerScreenSize(thumbnailSize + ThumbnailSizeStep);
		QCOMPARE(m_classroom.master()->computerControlListModel()->computerScreenSize().width(), thumbnailSize + ThumbnailSizeStep);
		QCOMPARE(view->iconSize(), iconSize);
		m_mainView->setComputerScreenSize(thumbnailSize);
	}

	// a computer that is no longer watched must not stay in the spotlight, invisible, beyond
	// removal and with its connection in real time
	void leavingComputers_data()
	{
		QTest::addColumn<bool>("reload");

		QTest::newRow("unchecked in the tree") << false;
		QTest::newRow("every computer at a reload (F5)") << true;
	}

	void leavingComputers()
	{
		QFETCH(bool, reload);

		addByButton({0, 1, 2});
		QCOMPARE(m_panel->model()->rowCount(), Students);
		QList<QWeakPointer<ComputerControlInterface>> picked;
		for (int index = 0; index < Students; ++index)
		{
			picked.append(m_classroom.computer(index));
		}

		if (reload)
		{
			m_classroom.master()->computerControlListModel()->reload();
			QVERIFY(m_panel->model()->controlInterfaces().isEmpty());
		}
		else
		{
			QVERIFY(m_classroom.check(LiveClassroom::studentUid(1), Qt::Unchecked));
			QCOMPARE(m_panel->model()->controlInterfaces(),
					 (ComputerControlInterfaceList{picked[0].toStrongRef(), picked[2].toStrongRef()}));
		}

		// the one let go, or all of them, are gone with their connections
		for (int index = 0; index < Students; ++index)
		{
			if (reload || index == 1)
			{
				QTRY_VERIFY_WITH_TIMEOUT(picked[index].isNull(), Timeout);
			}
		}
		QCOMPARE(m_panel->model()->rowCount(), reload ? 0 : Students - 1);
		QCOMPARE(page(), reload ? QStringLiteral("helpPage") : QStringLiteral("viewPage"));

		QVERIFY(m_classroom.check(LiveClassroom::studentUid(1), Qt::Checked));
		QVERIFY(m_classroom.waitForConnected());
	}

private:
	QModelIndex mainIndex(int studentIndex) const
	{
		auto* model = m_mainView->model();
		for (int row = 0; row < model->rowCount(); ++row)
		{
			if (model->index(row, 0).data(ComputerListModel::UidRole).toUuid() == LiveClassroom::studentUid(studentIndex))
			{
				return model->index(row, 0);
			}
		}
		return {};
	}

	QString page() const
	{
		return m_panel->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
	}

	QToolButton* button(const QString& name) const
	{
		return m_panel->findChild<QToolButton*>(name);
	}

	// selected in the main view, then the add button clicked
	void addByButton(const QList<int>& students)
	{
		m_mainView->clearSelection();
		for (const auto index : students)
		{
			m_mainView->selectionModel()->select(mainIndex(index), QItemSelectionModel::Select);
		}
		const auto before = m_panel->model()->controlInterfaces().size();
		QVERIFY(clickButton(*s_display, button(QStringLiteral("addButton")), Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->model()->controlInterfaces().size(), before + students.size(), Timeout);
	}

	QTemporaryDir m_directory;
	LiveClassroom m_classroom;
	std::unique_ptr<QWidget> m_window;
	ComputerMonitoringWidget* m_mainView{nullptr};
	SpotlightPanel* m_panel{nullptr};

};


int main(int argc, char* argv[])
{
	return runOnVirtualDisplay<tst_SpotlightPanel>(argc, argv);
}

#include "tst_SpotlightPanel.moc"
