// The screen lock through the Web API: a real talvo-server with the Linux platform plugin in a network
// namespace of its own, its screen an X display of the test's own, and "talvo-cli webgate runserver" on this
// machine; PUT feature/<screen lock> starts and stops the lock, GET feature/<screen lock> follows.
#include <unistd.h>

#include <QTcpSocket>
#include <QTest>

#include "LockScreenCheck.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "VirtualDisplay.h"
#include "WebgateTestSupport.h"

namespace {

using namespace LockScreenCheck;

using WebgateTest::curl;

const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
const QString ScreenGuardUid = QStringLiteral("ccb535a2-1d24-4cc1-a709-8b47d2b2ac79");
const QString KeyName = QStringLiteral("teachers");
constexpr int LockTimeout = 20000;
constexpr int LogTail = 3000;
const QColor DesktopColour(200, 30, 30);

}


class tst_WebgateScreenLock : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void lockThroughTheApi()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the student's namespace needs root");
		}
		if (WebgateTest::curlProgram().isEmpty())
		{
			QSKIP("curl is not installed");
		}
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));

		VirtualDisplay display;
		if (display.isValid() == false)
		{
			QSKIP(qPrintable(display.error()));
		}
		display.setRootColour(DesktopColour);
		// the worker in the namespace reaches the display through its socket file, not the abstract one
		if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + display.name().mid(1)) == false)
		{
			QSKIP("the display has no socket file");
		}

		StudentRig::Bridge bridge;
		if (bridge.isValid() == false)
		{
			QSKIP(qPrintable(bridge.error()));
		}
		StudentRig::Student student(bridge, 0);
		QVERIFY2(student.isValid(), qPrintable(student.error()));

		ServerTest::ServerRun server;
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		const auto key = server.installKey(KeyName);
		server.setEnvironment(QStringLiteral("DISPLAY"), display.name());
		server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		StandInLoginctl::describeSession(server, m_standIns.path(), {QStringLiteral("root")});
		server.setEnvironment(QStringLiteral("TALVO_INPUT_FREEZE_RUNTIME_DIR"), server.logDirectory() + QStringLiteral("/input-freeze"));
		server.setLauncher(student.launcher());
		QVERIFY(server.start());
		// the bridge's new port may drop the first packets: the student is reachable before the API is asked
		QVERIFY(QTest::qWaitFor([&]() {
			QTcpSocket probe;
			probe.connectToHost(student.address(), quint16(server.serverPort()));
			return probe.waitForConnected(1000);
		}, LockTimeout));

		{
			WebgateTest::ServerRun webgate;
			webgate.setValue(QStringLiteral("Network/TalvoServerPort"), server.serverPort());
			webgate.setEnvironment(QStringLiteral("TALVO_LOG_LEVEL"), QStringLiteral("5"));
			QVERIFY(webgate.start());

			const auto body = QJsonDocument(QJsonObject{
				{QStringLiteral("method"), WebgateTest::KeyFileMethod},
				{QStringLiteral("credentials"), QJsonObject{{QStringLiteral("keyname"), KeyName},
															{QStringLiteral("keydata"), QString::fromUtf8(key.toPEM().toByteArray())}}}
			}).toJson(QJsonDocument::Compact);
			QVERIFY(write(webgate, QStringLiteral("login.json"), body));
			QVERIFY(write(webgate, QStringLiteral("start.json"), R"({"active":true,"arguments":{}})"));
			QVERIFY(write(webgate, QStringLiteral("stop.json"), R"({"active":false})"));

			const auto login = curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Expect:"),
									 QStringLiteral("--data-binary"), QStringLiteral("@") + webgate.filePath(QStringLiteral("login.json")),
									 webgate.url(QStringLiteral("authentication/") + student.address())});
			QVERIFY2(login.status == 200, (login.body + webgate.log().right(LogTail) + server.log().right(LogTail)).constData());
			const auto header = QStringLiteral("Connection-Uid: ") + login.json()[QStringLiteral("connection-uid")].toString();
			const auto feature = webgate.url(QStringLiteral("feature/") + ScreenGuardUid);

			const auto start = put(feature, header, webgate.filePath(QStringLiteral("start.json")));
			QCOMPARE(start.status, 200);
			QCOMPARE(start.body, QByteArrayLiteral("{}"));
			QVERIFY2(QTest::qWaitFor([&display]() { return showsLockScreen(display.grabRoot()); }, LockTimeout),
					 server.log().right(LogTail).constData());
			QVERIFY(QTest::qWaitFor([&]() { return curl({feature, QStringLiteral("-H"), header}).body == R"({"active":true})"; },
									LockTimeout));

			const auto stop = put(feature, header, webgate.filePath(QStringLiteral("stop.json")));
			QCOMPARE(stop.status, 200);
			QTRY_COMPARE_WITH_TIMEOUT(display.grabRoot().pixelColor(0, 0), DesktopColour, LockTimeout);
			QVERIFY(QTest::qWaitFor([&]() { return curl({feature, QStringLiteral("-H"), header}).body == R"({"active":false})"; },
									LockTimeout));
		}

		// the server in the namespace goes before its namespace
		server.stop();
	}

private:
	static bool write(WebgateTest::ServerRun& webgate, const QString& name, const QByteArray& data)
	{
		QFile file(webgate.filePath(name));
		return file.open(QFile::WriteOnly) && file.write(data) == data.size();
	}

	static WebgateTest::Reply put(const QString& url, const QString& header, const QString& bodyFile)
	{
		return curl({QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"), QStringLiteral("Expect:"),
					 QStringLiteral("-H"), header, QStringLiteral("--data-binary"), QStringLiteral("@") + bodyFile, url});
	}

	QTemporaryDir m_standIns;

};


QTEST_GUILESS_MAIN(tst_WebgateScreenLock)

#include "tst_WebgateScreenLock.moc"
