// A minute of remote control on a static screen, with the student's screen served by x11vnc or Xvnc
// through talvo-server's foreign VNC server plugin: the console's own update requests stay few, the VNC
// server keeps up with what it is sent, and pointer moves and keys reach the student's X display at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include "AuthenticationCredentials.h"
#include "ComputerControlInterface.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "StudentVncServers.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "VncViewWidget.h"

using namespace ServerTest;
using StudentVncServers::Kind;
using StudentVncServers::StudentScreen;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QByteArray VncPassword = QByteArrayLiteral("rC7#pw2x");
const QSize ScreenSize(1920, 1080);

constexpr int ConnectTimeout = 30000;
// generous for two loaded cores; a console that floods the server fell behind by many seconds
constexpr int InputTimeout = 5000;
constexpr int StaticScreenDuration = 60000;
constexpr int RoundInterval = 10000;

constexpr unsigned int KeysymA = 0x61;
constexpr qint64 PointerEventSize = 6;
constexpr qint64 KeyEventSize = 8;
constexpr qint64 UpdateRequestSize = 10;
// the console asks again after each update it gets, and now and then of its own while nothing comes; it
// asked a hundred times a second before
constexpr qint64 RequestsPerUpdate = 2;
constexpr qint64 RequestsPerRound = 10;
constexpr qint64 UnreadBytesLimit = 4096;

}


class tst_RemoteControlRig : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_key = Crypto::PrivateKey::generate(2048);
		QVERIFY(m_key.isNull() == false);
		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		QVERIFY(credentials.setPrivateKey(m_key));
		credentials.setAuthenticationKeyName(KeyName);
		TalvoCore::authenticationCredentials() = credentials;
	}

	// Both servers stand still for the same minute, each with a console of its own.
	void staticScreensUnderControl()
	{
		std::vector<std::unique_ptr<Student>> students;
		// x11vnc reads a few client messages a second while its screen stands still
		for (const auto kind : {Kind::X11Vnc, Kind::Xvnc})
		{
			const auto missing = StudentVncServers::missingPrograms(kind);
			if (missing.isEmpty() == false)
			{
				qWarning().noquote() << "leaving out" << StudentVncServers::kindName(kind) << "- needs" << missing;
				continue;
			}
			students.push_back(std::make_unique<Student>(kind));
			QVERIFY(setUp(*students.back()));
		}
		if (students.empty())
		{
			QSKIP("neither x11vnc nor Xvnc can run here");
		}

		QElapsedTimer duration;
		duration.start();
		int rounds = 0;
		for (int round = 0; duration.elapsed() < StaticScreenDuration; ++round, ++rounds)
		{
			for (auto& student : students)
			{
				QVERIFY(probe(*student, round));
			}
			QTest::qWait(RoundInterval);
			for (auto& student : students)
			{
				student->mostUnread = qMax(student->mostUnread, student->screen.unreadBytes());
			}
		}

		for (auto& student : students)
		{
			// what talvo-server passed on of the console: its update requests besides the input sent here
			const auto received = RfbTestSupport::receivedBytesOnPort(student->screen.port()) - student->receivedAtStart;
			const auto requests = (received - student->pointerEvents * PointerEventSize - student->keyEvents * KeyEventSize) /
								  UpdateRequestSize;
			auto latencies = student->latencies;
			std::sort(latencies.begin(), latencies.end());
			const auto figures = QStringLiteral("%1: %2 updates, about %3 requests, %4 bytes unread at most, pointer "
												"latency median %5 ms, slowest %6 ms")
									 .arg(StudentVncServers::kindName(student->screen.kind())).arg(student->updates)
									 .arg(requests).arg(student->mostUnread)
									 .arg(latencies.value(latencies.size() / 2)).arg(latencies.value(latencies.size() - 1));
			qInfo().noquote() << figures;

			QVERIFY2(requests <= RequestsPerUpdate * student->updates + RequestsPerRound * rounds, qPrintable(figures));
			QVERIFY2(student->mostUnread < UnreadBytesLimit, qPrintable(figures));
			QCOMPARE(student->connection()->state(), VncConnection::State::Connected);
		}
	}

private:
	// A student's screen with its talvo-server and the console's control window of it.
	struct Student
	{
		explicit Student(Kind kind) :
			screen(kind, ScreenSize, VncPassword)
		{
		}

		VncConnection* connection() const
		{
			return view->connection();
		}

		StudentScreen screen;
		ServerRun server;
		ComputerControlInterface::Pointer computer;
		std::unique_ptr<VncViewWidget> view;
		VirtualDisplay::WindowId keyWindow{0};
		qint64 receivedAtStart{0};
		int updates{0};
		int pointerEvents{0};
		int keyEvents{0};
		qint64 mostUnread{0};
		QList<qint64> latencies;
	};

	bool setUp(Student& student)
	{
		if (student.screen.isValid() == false)
		{
			qWarning().noquote() << student.screen.error();
			return false;
		}
		auto& server = student.server;
		server.setMethod(Method::KeyFile);
		server.setValue(QStringLiteral("Logging/LogLevel"), 3);
		if (server.installPublicKey(KeyName, m_key) == false ||
			server.useForeignVncServer(student.screen.port(), VncPassword) == false || server.start() == false)
		{
			qWarning() << "talvo-server did not start";
			return false;
		}

		student.computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("student"), QStringLiteral("127.0.0.1")), server.serverPort());
		student.view = std::make_unique<VncViewWidget>(student.computer, QRect());
		student.view->setViewOnly(false);
		auto* connection = student.connection();
		if (QTest::qWaitFor([&]() {
				return connection->state() == VncConnection::State::Connected && connection->hasValidFramebuffer();
			}, ConnectTimeout) == false)
		{
			qWarning() << "the console did not connect";
			return false;
		}

		auto& display = student.screen.display();
		student.keyWindow = display.createWindow(QStringLiteral("keys"));
		// gives it the keyboard, types nothing
		display.typeKeys(student.keyWindow, {});

		// the handshake and the first update are behind us
		if (QTest::qWaitFor([&]() { return student.screen.unreadBytes() == 0; }, ConnectTimeout) == false)
		{
			qWarning() << "the VNC server does not read its clients";
			return false;
		}
		student.receivedAtStart = RfbTestSupport::receivedBytesOnPort(student.screen.port());
		connect(connection, &VncConnection::framebufferUpdateComplete, this, [&student]() { ++student.updates; });
		return student.receivedAtStart > 0;
	}

	// A pointer move and a key, each waited for on the student's X display.
	bool probe(Student& student, int round)
	{
		auto& display = student.screen.display();
		auto* connection = student.connection();
		const auto name = StudentVncServers::kindName(student.screen.kind());

		const QPoint target(20 + (round * 37) % (ScreenSize.width() - 40), 20 + (round * 53) % (ScreenSize.height() - 40));
		QElapsedTimer latency;
		latency.start();
		connection->mouseEvent(target.x(), target.y(), 0);
		++student.pointerEvents;
		if (QTest::qWaitFor([&]() { return display.pointerPosition() == target; }, InputTimeout) == false)
		{
			qWarning().noquote() << QStringLiteral("%1, round %2: the pointer did not reach (%3, %4) within %5 ms; %6 bytes unread")
										.arg(name).arg(round).arg(target.x()).arg(target.y()).arg(InputTimeout)
										.arg(student.screen.unreadBytes());
			return false;
		}
		student.latencies.append(latency.elapsed());

		connection->keyEvent(KeysymA, true);
		connection->keyEvent(KeysymA, false);
		student.keyEvents += 2;
		if (QTest::qWaitFor([&]() { return display.takeKeyPresses(student.keyWindow) > 0; }, InputTimeout) == false)
		{
			qWarning().noquote() << QStringLiteral("%1, round %2: the key did not arrive within %3 ms; %4 bytes unread")
										.arg(name).arg(round).arg(InputTimeout).arg(student.screen.unreadBytes());
			return false;
		}

		student.mostUnread = qMax(student.mostUnread, student.screen.unreadBytes());
		return true;
	}

	Crypto::PrivateKey m_key;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_RemoteControlRig, QApplication>(argc, argv);
}

#include "tst_RemoteControlRig.moc"
