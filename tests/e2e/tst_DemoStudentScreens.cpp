// A demonstration of a student's screen that x11vnc or Xvnc serves, reached through talvo-server's foreign
// VNC server plugin as on a real student's computer: a desktop of a few colours in small squares, which the
// VNC server compresses rather than filling or sending as JPEG. Viewers are console connections, which send their pixel format and encodings
// before their first request as standard viewers do. Four of them joining after the screen stood still
// for four key frames each show the screen on their first connection, beside a viewer that watched from
// the start; a viewer that stops asking for updates restarts the chain for everyone.
//
// The queue keeps messages a tenth of the real time, with a key frame each second, unless
// TALVO_TEST_REAL_TIMEOUTS is set, as for the run labelled slow; the lag is shortened only where a viewer
// stalls, so that a busy machine delays no viewer that keeps up into a restart.
#include <QCoreApplication>
#include <QTest>

#include <algorithm>

#include "AuthenticationCredentials.h"
#include "ColourBlock.h"
#include "FeatureMessage.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "ShortTimeout.h"
#include "StudentVncServers.h"
#include "TestViewers.h"

using StudentVncServers::Kind;

Q_DECLARE_METATYPE(StudentVncServers::Kind)

namespace {

constexpr int Timeout = 30000;
constexpr int LogTail = 3000;
const QString KeyName = QStringLiteral("teachers");
const QSize ScreenSize(640, 480);
const QList<QColor> DesktopColours{QColor(200, 30, 90), QColor(240, 240, 240), QColor(20, 60, 160), QColor(30, 30, 30)};
constexpr int SquareSize = 8;
// what JPEG and the pointer that x11vnc paints in leave of a match
constexpr double MatchingShare = 0.98;
// VNC authentication uses the first eight characters
const QByteArray VncPassword("q7#Vm2xR");
const QByteArray Token(128, 'k');
constexpr int LateViewers = 4;
constexpr int KeyFramesBeforeJoining = 4;
constexpr int RealKeyFrameInterval = 10000;
constexpr int ShortKeyFrameInterval = 1000;
constexpr int RequestInterval = 100;
constexpr int ShortLag = 3000;
constexpr int RealLag = 20000;

const QString DemoServerUid = QStringLiteral("{e4b6e743-1f5b-491d-9364-e091086200f4}");
constexpr int RunServer = 0;
enum Argument { DemoAccessToken = 0, DemoServerPort = 4, VncServerPortOffset = 10 };

const QByteArray KeyFrameLine("Requesting full framebuffer update");
const QByteArrayList RestartLines{"synchronization lost for client", "restarting due to lagging"};

QImage desktop()
{
	QImage image(ScreenSize, QImage::Format_RGB32);
	for (int y = 0; y < image.height(); ++y)
	{
		for (int x = 0; x < image.width(); ++x)
		{
			const auto square = (x / SquareSize) * 7 + (y / SquareSize) * 3 + (x / SquareSize) * (y / SquareSize);
			image.setPixelColor(x, y, DesktopColours[square % DesktopColours.size()]);
		}
	}
	return image;
}

bool realTimes()
{
	return qEnvironmentVariableIsSet(ShortTimeout::RealTimeoutsVariable);
}

int keyFrameInterval()
{
	return realTimes() ? RealKeyFrameInterval : ShortKeyFrameInterval;
}

// A student's screen served by its VNC server, the student's talvo-server in front of it, and the
// demo server that a console started there.
class StudentDemo
{
public:
	explicit StudentDemo(Kind kind) :
		m_screen(kind, ScreenSize, VncPassword)
	{
	}

	// the maximum lag in ms, none for the real one
	QString start(int maximumLag = 0)
	{
		if (m_screen.isValid() == false)
		{
			return m_screen.error();
		}
		m_screen.display().setRootImage(desktop());
		m_expected = m_screen.display().grabRoot();

		m_server.setMethod(ServerTest::Method::KeyFile);
		const auto key = m_server.installKey(KeyName);
		if (m_server.useForeignVncServer(m_screen.port(), VncPassword) == false)
		{
			return QStringLiteral("could not store the VNC password");
		}
		if (realTimes() == false)
		{
			m_server.setEnvironment(QString::fromLatin1(TestTimeout::variable("DEMO_RETENTION")), QStringLiteral("1000"));
			m_server.setValue(QStringLiteral("Demo/KeyFrameInterval"), ShortKeyFrameInterval / 1000);
			if (maximumLag > 0)
			{
				m_server.setEnvironment(QString::fromLatin1(TestTimeout::variable("DEMO_MAXIMUM_LAG")),
										QString::number(maximumLag));
			}
		}
		if (m_server.start() == false)
		{
			return QStringLiteral("talvo-server did not start: ") + QString::fromUtf8(m_server.log().right(LogTail));
		}

		m_demoPort = RfbTestSupport::freePort();
		QByteArray serverInit;
		if (m_demoPort == 0 || m_console.logOnWithKey(m_server.serverPort(), KeyName, key, serverInit) == false)
		{
			return QStringLiteral("no console connection");
		}
		FeatureMessage message(QUuid(DemoServerUid), RunServer);
		message.addArgument(DemoAccessToken, Token).addArgument(VncServerPortOffset, 0).addArgument(DemoServerPort, m_demoPort);
		if (m_console.sendFeatureMessage(message) == false ||
			QTest::qWaitFor([this]() { return RfbTestSupport::listeningAddresses(m_demoPort).isEmpty() == false; }, Timeout) == false)
		{
			return QStringLiteral("the demo server does not listen: ") + QString::fromUtf8(m_server.log().right(LogTail));
		}

		TalvoCore::authenticationCredentials().setToken(Token);
		return {};
	}

	int demoPort() const
	{
		return m_demoPort;
	}

	// the picture as the X server has it, nearly everywhere
	std::function<bool(const QImage&)> showsScreen() const
	{
		return [this](const QImage& image) {
			if (image.size() != m_expected.size())
			{
				return false;
			}
			qint64 matching = 0;
			for (int y = 0; y < image.height(); ++y)
			{
				for (int x = 0; x < image.width(); ++x)
				{
					matching += ColourBlock::near(image.pixel(x, y), m_expected.pixelColor(x, y)) ? 1 : 0;
				}
			}
			return double(matching) >= MatchingShare * double(image.width()) * double(image.height());
		};
	}

	QByteArray log() const
	{
		return m_server.workerLog(DemoServerUid);
	}

	const char* logTail() const
	{
		m_logTail = log().right(LogTail);
		return m_logTail.constData();
	}

	bool restarted() const
	{
		const auto text = log();
		return std::any_of(RestartLines.cbegin(), RestartLines.cend(), [&text](const QByteArray& line) { return text.contains(line); });
	}

	// the screen stands still meanwhile: nothing but the key frames reaches the queue
	bool waitForKeyFrames(int count)
	{
		return QTest::qWaitFor([&]() { return log().count(KeyFrameLine) >= count; }, Timeout + count * keyFrameInterval());
	}

private:
	StudentVncServers::StudentScreen m_screen;
	ServerTest::ServerRun m_server;
	ServerTest::Console m_console;
	QImage m_expected;
	int m_demoPort{0};
	mutable QByteArray m_logTail;

};

}


class tst_DemoStudentScreens : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void lateViewers_data()
	{
		QTest::addColumn<Kind>("kind");
		QTest::newRow("x11vnc") << Kind::X11Vnc;
		QTest::newRow("Xvnc") << Kind::Xvnc;
	}

	void lateViewers()
	{
		QFETCH(Kind, kind);
		if (const auto missing = StudentVncServers::missingPrograms(kind); missing.isEmpty() == false)
		{
			QSKIP(qPrintable(missing + QStringLiteral(" missing (x11vnc, xvfb, tigervnc-standalone-server, tigervnc-tools)")));
		}
		StudentDemo demo(kind);
		const auto error = demo.start();
		QVERIFY2(error.isEmpty(), qPrintable(error));

		TestViewers first;
		first.start(QStringLiteral("127.0.0.1"), demo.demoPort(), 1);
		QVERIFY2(first.waitForFramebuffers(demo.showsScreen(), Timeout), demo.logTail());

		QVERIFY2(demo.waitForKeyFrames(KeyFramesBeforeJoining), demo.logTail());

		TestViewers late;
		late.start(QStringLiteral("127.0.0.1"), demo.demoPort(), LateViewers);
		QVERIFY2(late.waitForFramebuffers(demo.showsScreen(), Timeout), demo.logTail());

		// on their first connection, and the first viewer kept its own
		for (int i = 0; i < LateViewers; ++i)
		{
			QCOMPARE(late.connections(i), 1);
		}
		QCOMPARE(first.connections(0), 1);
		QVERIFY2(demo.restarted() == false, demo.logTail());
		QVERIFY(first.waitForFramebuffers(demo.showsScreen(), Timeout));
	}

	void stalledViewerRestartsTheChain()
	{
		if (const auto missing = StudentVncServers::missingPrograms(Kind::X11Vnc); missing.isEmpty() == false)
		{
			QSKIP(qPrintable(missing + QStringLiteral(" missing (x11vnc, xvfb, tigervnc-tools)")));
		}
		StudentDemo demo(Kind::X11Vnc);
		const auto error = demo.start(ShortLag);
		QVERIFY2(error.isEmpty(), qPrintable(error));

		TestViewers viewers;
		viewers.start(QStringLiteral("127.0.0.1"), demo.demoPort(), 1);
		QVERIFY(viewers.waitForFramebuffers(demo.showsScreen(), Timeout));

		// takes the screen once, then neither reads nor asks again
		ServerTest::Console stalled;
		QByteArray serverInit;
		QVERIFY(stalled.logOnWithToken(demo.demoPort(), Token, serverInit));
		QByteArray type;
		QVERIFY(QTest::qWaitFor([&]() {
			// a request is answered only once a key frame is there to start at
			stalled.requestUpdate(false, quint16(ScreenSize.width()), quint16(ScreenSize.height()));
			return stalled.readExactly(1, type, RequestInterval);
		}, Timeout));
		QCOMPARE(type.at(0), char(0));

		QVERIFY2(QTest::qWaitFor([&]() { return demo.restarted(); }, Timeout + 2 * (realTimes() ? RealLag : ShortLag)), demo.logTail());
		QVERIFY(stalled.waitForClose(Timeout));
		// the other viewer connects again and watches on
		QTRY_COMPARE_WITH_TIMEOUT(viewers.connections(0), 2, Timeout);
		QVERIFY(viewers.waitForFramebuffers(demo.showsScreen(), Timeout));
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_DemoStudentScreens>(argc, argv, TalvoCore::Component::CLI);
}

#include "tst_DemoStudentScreens.moc"
