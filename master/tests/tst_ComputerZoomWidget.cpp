// The zoom into a computer, on an X display of the test's own: held with the left button through XTEST
// on a thumbnail of a real talvo-server, it opens maximized in the server's colour with the cursor
// hidden; three moves are swallowed, the fourth (or the release) closes it and gives the cursor
// back; nothing opens for an unconnected computer or two selected ones. Its title from the user and
// the computer, and Tab and Shift+Tab stepping through the screens of an interface given them.
#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "ComputerMonitoringWidget.h"
#include "ComputerZoomWidget.h"
#include "LiveClassroom.h"
#include "PointerTestSupport.h"
#include "SandboxedTestMain.h"
#include "VncViewWidget.h"

using namespace PointerTestSupport;
using State = ComputerControlInterface::State;
using ScreenList = ComputerControlInterface::ScreenList;

namespace {

constexpr int Students = 3;
constexpr int Timeout = LiveClassroom::Timeout;
// the zoom window shows the computer's screen over all of it
constexpr double ZoomShare = 0.9;

// counts the events of one type that reach an object
class EventCounter : public QObject
{
public:
	explicit EventCounter(QEvent::Type type) :
		m_type(type)
	{
	}

	int count() const
	{
		return m_count;
	}

protected:
	bool eventFilter(QObject* watched, QEvent* event) override
	{
		if (event->type() == m_type)
		{
			++m_count;
		}
		return QObject::eventFilter(watched, event);
	}

private:
	const QEvent::Type m_type;
	int m_count{0};
};

ComputerControlInterface::Pointer unconnectedComputer(const QString& name)
{
	// never connected: the view's attempt to start it fails for want of an address
	QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("computer host address is empty")));
	return ComputerControlInterface::Pointer::create(Computer(QUuid::createUuid(), name, QString()));
}

}

class tst_ComputerZoomWidget : public QObject
{
	Q_OBJECT
public:
	static inline VirtualDisplay* s_display{nullptr};

private Q_SLOTS:
	void initTestCase()
	{
		START_CLASSROOM_ON_DISPLAY(m_classroom, m_directory, Students);

		m_mainView = std::make_unique<ComputerMonitoringWidget>();
		m_mainView->setGeometry(0, 0, 800, 400);
		m_mainView->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_mainView.get()));
		QVERIFY(m_classroom.waitForConnected());
		m_holdTimer = m_mainView->findChild<QTimer*>(QStringLiteral("mousePressAndHoldTimer"));
		QVERIFY(m_holdTimer);
	}

	void cleanupTestCase()
	{
		m_mainView.reset();
	}

	void cleanup()
	{
		s_display->releaseButton(LeftButton);
		s_display->releaseKey(QStringLiteral("Control_L"));
		QTRY_VERIFY_WITH_TIMEOUT(m_mainView->computerZoomWidget() == nullptr, Timeout);
		m_mainView->clearSelection();
	}

	void holdToZoom_data()
	{
		QTest::addColumn<bool>("byRelease");

		QTest::newRow("the fourth move ends it") << false;
		QTest::newRow("the release ends it") << true;
	}

	void holdToZoom()
	{
		QFETCH(bool, byRelease);

		EventCounter moves(QEvent::MouseMove);
		m_mainView->viewport()->installEventFilter(&moves);

		const auto centre = itemCentre(m_mainView.get(), mainIndex(1));
		QVERIFY(waitUntilOnTop(*s_display, m_mainView.get(), centre, Timeout));
		s_display->movePointer(centre);
		s_display->pressButton(LeftButton);

		QTRY_VERIFY_WITH_TIMEOUT(m_mainView->computerZoomWidget() != nullptr, Timeout);
		QPointer<ComputerZoomWidget> zoom = m_mainView->computerZoomWidget();
		QCOMPARE(zoom->view()->computerControlInterface(), m_classroom.computer(1));
		QVERIFY(zoom->windowTitle().endsWith(QStringLiteral("PC-02 - Lumeno")));
		QVERIFY(zoom->windowState().testFlag(Qt::WindowMaximized));
		QVERIFY(QGuiApplication::overrideCursor() != nullptr);
		QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
		const auto colour = m_classroom.student(1).colour;
		// without a window manager to maximize it, the window has its view's size
		QVERIFY2(QTest::qWaitFor([&]() {
			return LiveClassroom::colourShare(s_display->grabRoot().copy(zoom->geometry()), colour) > ZoomShare;
		}, Timeout),
				 "the display does not show the zoomed computer");

		if (byRelease)
		{
			s_display->releaseButton(LeftButton);
		}
		else
		{
			for (int move = 1; move <= ComputerMonitoringWidget::IgnoredMouseMovesAfterZoom; ++move)
			{
				const auto before = moves.count();
				s_display->movePointer(centre + QPoint(move * 3, move * 2));
				QTRY_VERIFY_WITH_TIMEOUT(moves.count() > before, Timeout);
				QVERIFY2(zoom, qPrintable(QStringLiteral("closed by move %1").arg(move)));
			}
			s_display->movePointer(centre + QPoint(20, 20));
		}

		QTRY_VERIFY_WITH_TIMEOUT(zoom.isNull(), Timeout);
		QCOMPARE(m_mainView->computerZoomWidget(), nullptr);
		QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
		m_mainView->viewport()->removeEventFilter(&moves);
	}

	void title_data()
	{
		QTest::addColumn<QString>("loginName");
		QTest::addColumn<QString>("fullName");
		QTest::addColumn<QString>("title");

		QTest::newRow("no user") << "" << "" << "PC-02 - Lumeno";
		QTest::newRow("login name with domain") << "DOMAIN\\pupil" << "" << "pupil - PC-02 - Lumeno";
		QTest::newRow("full name") << "DOMAIN\\pupil" << "Pat Pupil" << "Pat Pupil - PC-02 - Lumeno";
	}

	void title()
	{
		QFETCH(QString, loginName);
		QFETCH(QString, fullName);
		QFETCH(QString, title);

		const auto computer = unconnectedComputer(QStringLiteral("PC-02"));
		QPointer<ComputerZoomWidget> zoom = new ComputerZoomWidget(computer);
		QCOMPARE(zoom->windowTitle(), QStringLiteral("PC-02 - Lumeno"));
		// its own icon only with the remote view's image loaded, else the application's
		QCOMPARE(zoom->testAttribute(Qt::WA_SetWindowIcon), QFile::exists(QLatin1String(ComputerZoomWidget::IconResource)));

		// a user logging on later renames the window
		computer->setUserInformation(loginName, fullName);
		QCOMPARE(zoom->windowTitle(), title);
		QVERIFY(s_display->waitForWindow(title, Timeout) != 0);

		zoom->close();
		QTRY_VERIFY_WITH_TIMEOUT(zoom.isNull(), Timeout);
		QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
	}

	void screens_data()
	{
		QTest::addColumn<int>("screens");
		QTest::addColumn<QStringList>("keys");
		QTest::addColumn<QList<int>>("shown");

		QTest::newRow("three screens, Tab") << 3 << QStringList(4, QStringLiteral("Tab")) << QList<int>{0, 1, 2, -1};
		QTest::newRow("three screens, Shift+Tab") << 3 << QStringList(4, QStringLiteral("Shift_L+Tab"))
												 << QList<int>{2, 1, 0, -1};
		QTest::newRow("three screens, there and back") << 3
													   << QStringList{QStringLiteral("Tab"), QStringLiteral("Tab"),
																	  QStringLiteral("Shift_L+Tab"), QStringLiteral("Shift_L+Tab"),
																	  QStringLiteral("Shift_L+Tab")}
													   << QList<int>{0, 1, 0, -1, 2};
		QTest::newRow("one screen: Tab goes to the view") << 1 << QStringList(2, QStringLiteral("Tab")) << QList<int>{-1, -1};
	}

	void screens()
	{
		QFETCH(int, screens);
		QFETCH(QStringList, keys);
		QFETCH(QList<int>, shown);

		const auto computer = unconnectedComputer(QStringLiteral("PC-03"));
		ScreenList list;
		for (int index = 0; index < screens; ++index)
		{
			list.append({index, QStringLiteral("Screen %1").arg(index), QRect(index * 1920, 0, 1920, 1080)});
		}
		computer->setScreens(list);

		QPointer<ComputerZoomWidget> zoom = new ComputerZoomWidget(computer);
		QVERIFY(QTest::qWaitForWindowExposed(zoom.data()));
		QSignalSpy keyPresses(zoom.data(), &ComputerZoomWidget::keypressInComputerZoomWidget);

		// behind the zoom's own filter: sees what the zoom lets through to the view
		auto* view = zoom->view();
		EventCounter reachingView(QEvent::KeyPress);
		view->removeEventFilter(zoom);
		view->installEventFilter(&reachingView);
		view->installEventFilter(zoom);

		const auto window = VirtualDisplay::WindowId(zoom->winId());
		zoom->activateWindow();
		QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), Timeout);

		// every key of a chord is a key press of its own: Shift, then Tab
		int presses = 0;
		int modifierPresses = 0;
		for (int step = 0; step < keys.size(); ++step)
		{
			const auto chord = keys[step].split(QLatin1Char('+'));
			presses += int(chord.size());
			modifierPresses += int(chord.size()) - 1;
			s_display->typeKeys(window, {keys[step]});
			QTRY_COMPARE_WITH_TIMEOUT(keyPresses.count(), presses, Timeout);
			QCOMPARE(zoom->currentScreen(), shown[step]);
			QCOMPARE(view->viewport(), shown[step] < 0 ? QRect() : list[shown[step]].geometry);
		}
		QCOMPARE(reachingView.count(), screens < 2 ? presses : modifierPresses);

		zoom->close();
		QTRY_VERIFY_WITH_TIMEOUT(zoom.isNull(), Timeout);
	}

	// last: its server stays stopped, as a port given up for a moment may be taken by another test's
	// server
	void noZoom_data()
	{
		QTest::addColumn<bool>("twoSelected");

		QTest::newRow("two computers selected") << true;
		QTest::newRow("an unconnected computer") << false;
	}

	void noZoom()
	{
		QFETCH(bool, twoSelected);

		auto& student = m_classroom.student(2);
		if (twoSelected)
		{
			// Ctrl adds the pressed one to the selection
			m_mainView->selectionModel()->select(mainIndex(0), QItemSelectionModel::ClearAndSelect);
			s_display->pressKey(QStringLiteral("Control_L"));
		}
		else
		{
			student.server->stop();
			QTRY_VERIFY_WITH_TIMEOUT(m_classroom.computer(2)->state() != State::Connected, Timeout);
		}

		QSignalSpy judged(m_holdTimer, &QTimer::timeout);
		const auto centre = itemCentre(m_mainView.get(), mainIndex(twoSelected ? 1 : 2));
		QVERIFY(waitUntilOnTop(*s_display, m_mainView.get(), centre, Timeout));
		s_display->movePointer(centre);
		s_display->pressButton(LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(judged.count(), 1, Timeout);
		QCOMPARE(m_mainView->computerZoomWidget(), nullptr);
		QCOMPARE(m_mainView->selectedComputerControlInterfaces().size(), twoSelected ? 2 : 1);
		QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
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

	QTemporaryDir m_directory;
	LiveClassroom m_classroom;
	std::unique_ptr<ComputerMonitoringWidget> m_mainView;
	QTimer* m_holdTimer{nullptr};

};


int main(int argc, char* argv[])
{
	return runOnVirtualDisplay<tst_ComputerZoomWidget>(argc, argv);
}

#include "tst_ComputerZoomWidget.moc"
