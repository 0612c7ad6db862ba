// A minute of remote control on a static screen, with the student's screen served by x11vnc or Xvnc
// through talvo-server's foreign VNC server plugin: the console's own update requests stay few, the VNC
// server keeps up with what it is sent, and pointer moves and keys reach the student's X display at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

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

Q_DECLARE_METATYPE(StudentVncServers::Kind)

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
// the console asks again after each update it gets; beyond that a few requests of its own
constexpr qint64 RequestsPerUpdate = 2;
constexpr qint64 SpareRequests = 30;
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

	void staticScreenUnderControl_data()
	{
		QTest::addColumn<Kind>("kind");

		// x11vnc reads a few client messages a second while its screen stands still
		QTest::newRow("x11vnc") << Kind::X11Vnc;
		QTest::newRow("Xvnc") << Kind::Xvnc;
	}

	void staticScreenUnderControl()
	{
		QFETCH(Kind, kind);

		const auto missing = StudentVncServers::missingPrograms(kind);
		if (missing.isEmpty() == false)
		{
			QSKIP(qPrintable(QStringLiteral("needs ") + missing));
		}

		StudentScreen screen(kind, ScreenSize, VncPassword);
		QVERIFY2(screen.isValid(), qPrintable(screen.error()));

		ServerRun server;
		server.setMethod(Method::KeyFile);
		QVERIFY(server.installPublicKey(KeyName, m_key));
		QVERIFY(server.useForeignVncServer(screen.port(), VncPassword));
		server.setValue(QStringLiteral("Logging/LogLevel"), 3);
		QVERIFY(server.start());

		auto computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("student"), QStringLiteral("127.0.0.1")), server.serverPort());
		VncViewWidget view(computer, {});
		view.setViewOnly(false);
		auto* connection = view.connection();
		QVERIFY(QTest::qWaitFor([&]() {
			return connection->state() == VncConnection::State::Connected && connection->hasValidFramebuffer();
		}, ConnectTimeout));

		auto& display = screen.display();
		const auto keyWindow = display.createWindow(QStringLiteral("keys"));
		// gives it the keyboard, types nothing
		display.typeKeys(keyWindow, {});

		// the handshake and the first update are behind us
		QVERIFY(QTest::qWaitFor([&]() { return screen.unreadBytes() == 0; }, ConnectTimeout));
		const auto receivedAtStart = RfbTestSupport::receivedBytesOnPort(screen.port());
		QVERIFY(receivedAtStart > 0);
		int updates = 0;
		connect(connection, &VncConnection::framebufferUpdateComplete, this, [&updates]() { ++updates; });

		int pointerEvents = 0;
		int keyEvents = 0;
		qint64 mostUnread = 0;
		QList<qint64> latencies;
		QElapsedTimer duration;
		duration.start();
		for (int round = 0; duration.elapsed() < StaticScreenDuration; ++round)
		{
			const QPoint target(20 + (round * 37) % (ScreenSize.width() - 40), 20 + (round * 53) % (ScreenSize.height() - 40));
			QElapsedTimer latency;
			latency.start();
			connection->mouseEvent(target.x(), target.y(), 0);
			++pointerEvents;
			QVERIFY2(QTest::qWaitFor([&]() { return display.pointerPosition() == target; }, InputTimeout),
					 qPrintable(QStringLiteral("round %1: the pointer did not reach (%2, %3) within %4 ms; %5 bytes unread")
									.arg(round).arg(target.x()).arg(target.y()).arg(InputTimeout).arg(screen.unreadBytes())));
			latencies.append(latency.elapsed());

			connection->keyEvent(KeysymA, true);
			connection->keyEvent(KeysymA, false);
			keyEvents += 2;
			QVERIFY2(QTest::qWaitFor([&]() { return display.takeKeyPresses(keyWindow) > 0; }, InputTimeout),
					 qPrintable(QStringLiteral("round %1: the key did not arrive within %2 ms; %3 bytes unread")
									.arg(round).arg(InputTimeout).arg(screen.unreadBytes())));

			mostUnread = qMax(mostUnread, screen.unreadBytes());
			QTest::qWait(RoundInterval);
			mostUnread = qMax(mostUnread, screen.unreadBytes());
		}

		// what talvo-server passed on of the console: its update requests besides the input sent here
		const auto received = RfbTestSupport::receivedBytesOnPort(screen.port()) - receivedAtStart;
		const auto requests = (received - pointerEvents * PointerEventSize - keyEvents * KeyEventSize) / UpdateRequestSize;
		std::sort(latencies.begin(), latencies.end());
		const auto figures = QStringLiteral("%1 updates, about %2 requests, %3 bytes unread at most, pointer latency "
											"median %4 ms, slowest %5 ms")
								 .arg(updates).arg(requests).arg(mostUnread)
								 .arg(latencies.value(latencies.size() / 2)).arg(latencies.value(latencies.size() - 1));
		qInfo().noquote() << StudentVncServers::kindName(kind) << figures;

		QVERIFY2(requests <= RequestsPerUpdate * updates + SpareRequests, qPrintable(figures));
		QVERIFY2(mostUnread < UnreadBytesLimit, qPrintable(figures));
		QCOMPARE(connection->state(), VncConnection::State::Connected);
	}

private:
	Crypto::PrivateKey m_key;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_RemoteControlRig, QApplication>(argc, argv);
}

#include "tst_RemoteControlRig.moc"
