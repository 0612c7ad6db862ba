// A console asks a student's talvo-server for a remote view: the session worker, running as the session's user
// (a test user) on an X display of the test's own, opens the window there, to the named host or, without one,
// to the address of the console that asked. The worker authenticates with a key the test user may read.
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include "CliSandbox.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString TitleEnd = QStringLiteral(" - Lumeno Remote Screen");
constexpr int WindowTimeout = 30000;

}


class tst_RemoteViewOnStudent : public QObject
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
		// the worker, started as the user, runs the server's programs
		QVERIFY(m_student.useProgramsEveryUserMayRun());

		const auto key = Crypto::PrivateKey::generate(2048);
		m_teacher.setMethod(ServerTest::Method::KeyFile);
		QVERIFY(m_teacher.installPublicKey(KeyName, key));
		QVERIFY(m_teacher.start());

		m_student.setMethod(ServerTest::Method::KeyFile);
		QVERIFY(m_student.installPublicKey(KeyName, key));
		// the worker reads the student's configuration and the private key in it as the session's user
		const auto runDirectory = QFileInfo(m_student.logDirectory()).absolutePath();
		QVERIFY(QFile::setPermissions(runDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
														QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
		const auto keyDirectory = runDirectory + QStringLiteral("/keys/private/") + KeyName;
		const auto keyFile = keyDirectory + QStringLiteral("/key");
		QVERIFY(QDir().mkpath(keyDirectory));
		QVERIFY(key.toPEMFile(keyFile));
		QVERIFY(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner));
		QCOMPARE(::chown(QFile::encodeName(keyFile).constData(), m_user.userId(), m_user.groupId()), 0);
		for (const auto& directory : {runDirectory + QStringLiteral("/keys"), runDirectory + QStringLiteral("/keys/private"), keyDirectory})
		{
			QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
														 QFile::ReadOther | QFile::ExeOther));
		}

		m_student.setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
		m_student.setEnvironment(QStringLiteral("PATH"), m_standIns.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
		m_student.setEnvironment(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("c7"));
		m_student.setEnvironment(QStringLiteral("TEST_SESSION"), QStringLiteral("c7"));
		m_student.setEnvironment(QStringLiteral("TEST_SESSION_USER"), m_user.name());
		m_student.setEnvironment(QStringLiteral("TEST_SESSION_UID"), QString::number(m_user.userId()));
		m_student.setEnvironment(QStringLiteral("TEST_ACTIVE_SESSION"), QStringLiteral("c7"));
		m_student.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		QVERIFY(m_student.start());

		QVERIFY(m_cli.useAuthenticationKey(KeyName, key));
	}

	// a named host, or the address of the console that asked
	void windowOnTheStudentsDesktop_data()
	{
		QTest::addColumn<QString>("arguments");
		QTest::addColumn<QString>("host");

		const auto teacher = QStringLiteral("127.0.0.1:%1").arg(m_teacher.serverPort());
		QTest::newRow("to the teacher") << QStringLiteral("{\"hostName\":\"%1\"}").arg(teacher) << teacher;
		QTest::newRow("without a host name") << QString() << QStringLiteral("127.0.0.1");
	}

	void windowOnTheStudentsDesktop()
	{
		QFETCH(QString, arguments);
		QFETCH(QString, host);

		QStringList command{QStringLiteral("feature"), QStringLiteral("start"),
							QStringLiteral("127.0.0.1:%1").arg(m_student.serverPort()), QStringLiteral("RemoteView")};
		if (arguments.isEmpty() == false)
		{
			command.append(arguments);
		}
		const auto result = m_cli.run(command);
		QCOMPARE(result.output, QByteArray("[OK]\n"));

		QString title;
		QVERIFY2(QTest::qWaitFor([&]() {
					 const auto titles = m_display.windowTitles();
					 for (const auto& candidate : titles)
					 {
						 if (candidate == host + TitleEnd || candidate.endsWith(QStringLiteral(" - ") + host + TitleEnd))
						 {
							 title = candidate;
							 return true;
						 }
					 }
					 return false;
				 }, WindowTimeout),
				 qPrintable(m_display.windowTitles().join(QLatin1Char(',')) + QLatin1Char('\n') +
							QString::fromUtf8(m_student.log().right(3000))));

		// closed there, as a student would
		m_display.closeWindow(m_display.findWindow(title));
		QVERIFY(m_display.waitForWindowGone(title, WindowTimeout));
	}

private:
	QTemporaryDir m_standIns;
	TestUser m_user;
	VirtualDisplay m_display;
	ServerTest::ServerRun m_teacher;
	ServerTest::ServerRun m_student;
	CliSandbox m_cli{{QStringLiteral("linux-platform"), QStringLiteral("remotescreen")}};

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_RemoteViewOnStudent test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_RemoteViewOnStudent.moc"
