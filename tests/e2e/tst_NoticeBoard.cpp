// A text message from talvo-cli through a real talvo-server to the session worker, which runs as the session's
// user (a test user) and shows its boxes on an X display of the test's own.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>

#include "CliSandbox.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

namespace {

const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
const QString KeyName = QStringLiteral("teachers");
constexpr int BoxTimeout = 20000;

}


class tst_NoticeBoard : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the session worker runs as another user: run as root");
		}
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		QVERIFY(m_user.isValid());
		if (m_display.isValid() == false)
		{
			QSKIP(qPrintable(m_display.error()));
		}

		// the worker, started as the user, reads the server's configuration and runs the build's program
		QVERIFY(m_server.useProgramsEveryUserMayRun());
		m_server.setMethod(ServerTest::Method::KeyFile);
		m_server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		const auto key = m_server.installKey(KeyName);
		// a temporary folder is open to its owner only
		const auto runDirectory = QFileInfo(m_server.logDirectory()).absolutePath();
		QVERIFY(QFile::setPermissions(runDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
														QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
		m_server.setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
		StandInLoginctl::describeSession(m_server, m_standIns.path(), {m_user.name(), m_user.userId()});
		// the worker shows its boxes on the display
		m_server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		QVERIFY(m_server.start());

		const auto keyDirectory = m_cli.filePath(QStringLiteral("keys/private/") + KeyName);
		QVERIFY(m_cli.isValid());
		QVERIFY(QDir().mkpath(keyDirectory));
		QVERIFY(key.toPEMFile(keyDirectory + QStringLiteral("/key")));
		QVERIFY(QFile::setPermissions(keyDirectory + QStringLiteral("/key"), QFile::ReadOwner | QFile::WriteOwner));
		m_cli.setValue(QStringLiteral("Authentication/Method"), int(ServerTest::Method::KeyFile));
		m_cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), m_cli.filePath(QStringLiteral("keys/private")));
		m_host = QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
	}

	// an empty title shows the default one; each message opens a box of its own
	void boxesOnTheDesktop()
	{
		const auto first = send(QStringLiteral("{\"text\":\"<b>Hi</b>\",\"title\":\"\"}"));
		QCOMPARE(first.output, QByteArray("[OK]\n"));
		QVERIFY2(m_display.waitForWindow(QStringLiteral("Message from teacher"), BoxTimeout),
				 m_server.log().right(3000).constData());

		QCOMPARE(send(QStringLiteral("{\"text\":\"again\",\"title\":\"Task 2\"}")).output, QByteArray("[OK]\n"));
		QVERIFY(m_display.waitForWindow(QStringLiteral("Task 2"), BoxTimeout));
		QCOMPARE(send(QStringLiteral("{\"text\":\"and again\",\"title\":\"\"}")).output, QByteArray("[OK]\n"));
		QTRY_COMPARE_WITH_TIMEOUT(m_display.windowTitles().count(QStringLiteral("Message from teacher")), 2, BoxTimeout);

		// one session worker serves them all, as the session's user
		QCOMPARE(m_server.log().count("Starting worker (unmanaged session process) for feature"), 1);
		QCOMPARE(workersOf(m_user.userId()), 1);
	}

private:
	CliSandbox::Result send(const QString& arguments)
	{
		return m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), m_host, QStringLiteral("NoticeBoard"), arguments});
	}

	static int workersOf(uid_t userId)
	{
		int count = 0;
		const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
		for (const auto& entry : entries)
		{
			struct stat status{};
			QFile command(QStringLiteral("/proc/%1/comm").arg(entry));
			if (command.open(QFile::ReadOnly) && command.readAll().trimmed() == "talvo-worker" &&
				::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &status) == 0 &&
				status.st_uid == userId && isZombie(entry) == false)
			{
				++count;
			}
		}
		return count;
	}

	// A worker that has ended but not been reaped still shows its name and user: where the system's first
	// process reaps nothing, one of an earlier test whose user had the same id stays in the list.
	static bool isZombie(const QString& process)
	{
		QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
		if (stat.open(QFile::ReadOnly) == false)
		{
			return true;
		}
		// "pid (name) state ...": the name may hold blanks and parentheses
		const auto line = stat.readAll();
		return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
	}

	QTemporaryDir m_standIns;
	TestUser m_user;
	VirtualDisplay m_display;
	ServerTest::ServerRun m_server;
	CliSandbox m_cli{{QStringLiteral("linux-platform"), QStringLiteral("noticeboard")}};
	QString m_host;

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_NoticeBoard test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_NoticeBoard.moc"
