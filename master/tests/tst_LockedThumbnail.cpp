// A student's real X display (Xvfb) served by x11vnc and relayed by a real talvo-server through its
// foreign VNC server plugin, watched by the console's thumbnail grid in this process: Lock and Unlock
// chosen from the grid's context menu show on the student's display, and the thumbnail follows within
// the monitoring interval and one update. The student's server and x11vnc run in a network namespace of
// their own (the console locks no computer at a loopback address), as root with a stand-in loginctl as in
// the screen lock test, so that the lock's worker and input freeze are the real ones.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include "ComputerMonitoringWidget.h"
#include "LiveClassroom.h"
#include "LockScreenCheck.h"
#include "SandboxedTestMain.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "StudentVncServers.h"

namespace {

constexpr int Timeout = LiveClassroom::Timeout;
// the lock's worker starts as a GUI program beside the input freeze, which takes a while on a loaded machine
constexpr int LockTimeout = 60000;
// short, so that a delay of the console's own shows against it
constexpr int MonitoringInterval = 300;
// one update of the whole screen once the interval has passed: the VNC server notices the change,
// encodes the screen and the console decodes and scales it, on two loaded cores. x11vnc looks at a
// screen that has not changed for a minute only about every two seconds; the test locks well before.
constexpr int UpdateAllowance = 2000;
constexpr int MenuPollInterval = 20;
const QByteArray VncPassword = QByteArrayLiteral("s7Lq2x!p");
const QColor DesktopColour(200, 30, 30);

// Probed away from the middle and the top left corner: x11vnc draws the pointer into the screen, which
// starts in the middle and which the lock moves to the corner.
bool showsDesktop(const QImage& image)
{
	return image.isNull() == false &&
		   ColourBlock::near(image.pixel(image.width() / 4, image.height() / 4), DesktopColour) &&
		   ColourBlock::near(image.pixel(image.width() * 3 / 4, image.height() * 3 / 4), DesktopColour) &&
		   ColourBlock::near(image.pixel(image.width() - 2, image.height() - 2), DesktopColour);
}

}

class tst_LockedThumbnail : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the screen lock blocks input through a root helper: run as root");
		}
		const auto missing = StudentVncServers::missingPrograms(StudentVncServers::Kind::X11Vnc);
		if (missing.isEmpty() == false)
		{
			QSKIP(qPrintable(QStringLiteral("missing: %1").arg(missing)));
		}
		QVERIFY(m_directory.isValid());
		QVERIFY(StandInLoginctl::write(m_directory.path()));

		// the console never locks its own computer, which every loopback address is
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}
		m_namespace = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		QVERIFY2(m_namespace->isValid(), qPrintable(m_namespace->error()));

		m_screen = std::make_unique<StudentVncServers::StudentScreen>(
			StudentVncServers::Kind::X11Vnc, QSize(LockScreenCheck::ScreenWidth, LockScreenCheck::ScreenHeight),
			VncPassword, m_namespace->launcher());
		if (m_screen->isValid() == false && m_screen->error().contains(QLatin1String("socket file")))
		{
			QSKIP(qPrintable(m_screen->error()));
		}
		QVERIFY2(m_screen->isValid(), qPrintable(m_screen->error()));
		m_screen->display().setRootColour(DesktopColour);

		LiveClassroom::Student student;
		student.uid = LiveClassroom::studentUid(0);
		student.name = LiveClassroom::studentName(0);
		student.colour = DesktopColour;
		student.host = m_namespace->address();
		student.server = std::make_unique<ServerTest::ServerRun>();
		auto& server = *student.server;
		server.setLauncher(m_namespace->launcher());
		server.setMethod(ServerTest::Method::KeyFile);
		QVERIFY(server.installPublicKey(QLatin1String(LiveClassroom::KeyName), m_classroom.key()));
		QVERIFY(server.useForeignVncServer(m_screen->port(), VncPassword));
		server.setEnvironment(QStringLiteral("DISPLAY"), m_screen->display().name());
		server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		StandInLoginctl::describeSession(server, m_directory.path(), {QStringLiteral("root")});
		server.setEnvironment(QStringLiteral("TALVO_INPUT_FREEZE_RUNTIME_DIR"),
							  server.logDirectory() + QStringLiteral("/input-freeze"));
		QVERIFY2(server.start(), qPrintable(LiveClassroom::serverLog(server)));
		std::vector<LiveClassroom::Student> students;
		students.push_back(std::move(student));

		// read by each computer's interface when the room is checked
		TalvoCore::config().setComputerMonitoringUpdateInterval(MonitoringInterval);
		const auto error = m_classroom.watch(std::move(students), m_directory.path());
		QVERIFY2(error.isEmpty(), qPrintable(error));

		m_widget = std::make_unique<ComputerMonitoringWidget>();
		m_widget->resize(600, 400);
		m_widget->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
		QVERIFY(m_classroom.waitForConnected());
		QTRY_VERIFY_WITH_TIMEOUT(showsDesktop(thumbnail()), Timeout);
	}

	void cleanupTestCase()
	{
		// the server and the student's screen go with the test object, in that order
		m_widget.reset();
	}

	void thumbnailFollowsTheStudentsScreen_data()
	{
		QTest::addColumn<QString>("entry");
		QTest::addColumn<bool>("locked");

		QTest::newRow("lock") << "Lock" << true;
		QTest::newRow("unlock") << "Unlock" << false;
	}

	void thumbnailFollowsTheStudentsScreen()
	{
		QFETCH(QString, entry);
		QFETCH(bool, locked);

		const auto shows = [locked](const QImage& image) {
			return locked ? LockScreenCheck::looksLikeLockScreen(image) : showsDesktop(image);
		};
		QVERIFY(shows(m_screen->display().grabRoot()) == false);

		QElapsedTimer sinceChoice;
		QVERIFY(chooseFromContextMenu(entry));
		sinceChoice.start();

		// both are watched at once, so that the thumbnail's delay is measured from the moment the student
		// sees the change, whatever the lock's worker took to start
		qint64 displayShows = -1;
		qint64 thumbnailShows = -1;
		const auto followed = QTest::qWaitFor(
			[&]() {
				if (displayShows < 0 && shows(m_screen->display().grabRoot()))
				{
					displayShows = sinceChoice.elapsed();
				}
				if (thumbnailShows < 0 && shows(thumbnail()))
				{
					thumbnailShows = sinceChoice.elapsed();
				}
				return displayShows >= 0 && thumbnailShows >= 0;
			},
			LockTimeout);
		const auto timeline = QStringLiteral("after the choice the student's display showed it at %1 ms, the thumbnail at %2 ms")
								  .arg(displayShows)
								  .arg(thumbnailShows);
		QVERIFY2(followed, qPrintable(timeline + QLatin1Char('\n') + LiveClassroom::serverLog(*m_classroom.student(0).server)));
		QVERIFY2(thumbnailShows - displayShows <= MonitoringInterval + UpdateAllowance, qPrintable(timeline));
		qInfo().noquote() << timeline;
	}

private:
	QImage thumbnail() const
	{
		return m_classroom.master()->computerMonitoringModel()->index(0, 0).data(Qt::DecorationRole).value<QImage>();
	}

	// Selects the computer and opens the grid's context menu on it, as a right click does, then chooses
	// the entry; a menu that does not show, or lacks the entry, fails instead of hanging the test.
	bool chooseFromContextMenu(const QString& text)
	{
		const auto index = m_widget->model()->index(0, 0);
		m_widget->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);

		bool chosen = false;
		QElapsedTimer waiting;
		waiting.start();
		QTimer poll;
		poll.setInterval(MenuPollInterval);
		connect(&poll, &QTimer::timeout, this, [&]() {
			auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
			if (menu == nullptr)
			{
				if (waiting.elapsed() > Timeout)
				{
					poll.stop();
				}
				return;
			}
			poll.stop();
			QAction* entry = nullptr;
			for (auto* action : menu->actions())
			{
				if (action->text() == text)
				{
					entry = action;
				}
			}
			menu->hide();
			if (entry != nullptr)
			{
				entry->trigger();
				chosen = true;
			}
		});
		poll.start();
		Q_EMIT m_widget->customContextMenuRequested(m_widget->visualRect(index).center());
		poll.stop();
		return chosen;
	}

	QTemporaryDir m_directory;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_namespace;
	std::unique_ptr<StudentVncServers::StudentScreen> m_screen;
	LiveClassroom m_classroom;
	std::unique_ptr<ComputerMonitoringWidget> m_widget;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_LockedThumbnail, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_LockedThumbnail.moc"
