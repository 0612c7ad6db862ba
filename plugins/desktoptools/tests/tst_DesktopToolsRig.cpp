// Programs and websites from talvo-console-driver as the teacher's console, through its dialogs, to a
// talvo-server in a student's namespace whose session belongs to a test user: the programs run as that user,
// and the session worker hands web addresses, and nothing else, to the user's URL opener (a stand-in first
// on the user's PATH that records what it gets).
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include <memory>

#include "CliSandbox.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "TestUser.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QByteArray WorkerStart = "Starting worker (unmanaged session process) for feature";
const QByteArray WorkerGone = "removing worker after socket has been closed";
constexpr int FileTimeout = 20000;
constexpr int LogTail = 3000;
constexpr auto OpenToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
						   QFile::ReadOther | QFile::ExeOther;

}


class tst_DesktopToolsRig : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the student lives in a network namespace and its user is a test user: run as root");
		}
		QVERIFY(m_user.isValid());
		QVERIFY(m_server.useProgramsEveryUserMayRun());

		// the user runs the stand-ins and writes into the output folder
		QVERIFY(m_standIns.isValid());
		QVERIFY(QFile::setPermissions(m_standIns.path(), OpenToAll));
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		QVERIFY(QDir(m_standIns.path()).mkdir(QStringLiteral("out")));
		m_output = m_standIns.filePath(QStringLiteral("out"));
		QVERIFY(::chown(QFile::encodeName(m_output).constData(), m_user.userId(), m_user.groupId()) == 0);
		const QByteArray opener = "#!/bin/sh\nprintf '%s|\\n' \"$@\" >> " + QFile::encodeName(m_output) + "/opened\n";
		QFile script(m_standIns.filePath(QStringLiteral("xdg-open")));
		QVERIFY(script.open(QFile::WriteOnly) && script.write(opener) == opener.size());
		script.close();
		QVERIFY(script.setPermissions(OpenToAll));

		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}
		m_student = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		QVERIFY2(m_student->isValid(), qPrintable(m_student->error()));

		m_key = Crypto::PrivateKey::generate(2048);
		m_server.setMethod(ServerTest::Method::KeyFile);
		QVERIFY(m_server.installPublicKey(KeyName, m_key));
		// the worker, started as the user, reads the server's configuration
		QVERIFY(QFile::setPermissions(QFileInfo(m_server.logDirectory()).absolutePath(), OpenToAll));
		StandInLoginctl::describeSession(m_server, m_standIns.path(), {m_user.name(), m_user.userId()});
		m_server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		// the desktop has no opener of its own here, so the web address goes to the stand-in
		m_server.setEnvironment(QStringLiteral("BROWSER"), script.fileName());
		m_server.setLauncher(m_student->launcher());
		QVERIFY2(m_server.start(), m_server.log().right(LogTail).constData());
		m_host = QStringLiteral("%1:%2").arg(m_student->address()).arg(m_server.serverPort());
	}

	void cleanupTestCase()
	{
		// the server in the namespace goes before its namespace
		m_server.stop();
	}

	// two lines typed into the dialog: each runs as the user, its quoted argument kept whole by no shell
	void startApplications()
	{
		const auto first = m_output + QStringLiteral("/m1");
		const auto second = m_output + QStringLiteral("/m 2");
		const auto result = runDriver({QStringLiteral("--text"),
									   QStringLiteral("touch %1\nsh -c \"touch '%2'\"").arg(first, second),
									   QStringLiteral("start:StartApp")});
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());
		QVERIFY2(result.output.contains("dialog: StartAppDialog: Start application"), result.output.constData());

		for (const auto& file : {first, second})
		{
			QVERIFY2(QTest::qWaitFor([&]() { return QFile::exists(file); }, FileTimeout),
					 m_server.log().right(LogTail).constData());
			struct stat status{};
			QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
			QCOMPARE(status.st_uid, m_user.userId());
		}
		QVERIFY(m_server.log().contains("starting \"touch\" with arguments"));
	}

	// each message is a session worker of its own, which ends after it; only the web address reaches the opener
	void openWebsites_data()
	{
		QTest::addColumn<QStringList>("steps");
		QTest::addColumn<QByteArray>("opened");

		QTest::newRow("local file") << QStringList{QStringLiteral("start:OpenWebsite:{\"websiteUrls\":\"file:///etc/passwd\"}")}
									<< QByteArray();
		QTest::newRow("other scheme") << QStringList{QStringLiteral("start:OpenWebsite:{\"websiteUrls\":\"x-foo:bar\"}")}
									  << QByteArray();
		QTest::newRow("typed without scheme")
			<< QStringList{QStringLiteral("--text"), QStringLiteral("example.org/x"), QStringLiteral("start:OpenWebsite")}
			<< QByteArray("http://example.org/x|\n");
	}

	void openWebsites()
	{
		QFETCH(QStringList, steps);
		QFETCH(QByteArray, opened);

		QFile::remove(m_output + QStringLiteral("/opened"));
		const auto workersBefore = m_server.log().count(WorkerStart);
		const auto goneBefore = m_server.log().count(WorkerGone);
		const auto result = runDriver(steps);
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());

		// a worker of its own has come and gone, so the next message starts the next one
		QVERIFY2(QTest::qWaitFor([&]() {
			const auto log = m_server.log();
			return log.count(WorkerStart) == workersBefore + 1 && log.count(WorkerGone) == goneBefore + 1 && workersOfUser() == 0;
		}, FileTimeout), m_server.log().right(LogTail).constData());
		if (opened.isEmpty() == false)
		{
			QTRY_COMPARE_WITH_TIMEOUT(readOpened(), opened, FileTimeout);
		}
		else
		{
			QCOMPARE(readOpened(), QByteArray());
		}
	}

private:
	QByteArray readOpened() const
	{
		QFile file(m_output + QStringLiteral("/opened"));
		return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
	}

	// the talvo-worker processes of the test user, from one look at /proc
	int workersOfUser() const
	{
		int count = 0;
		const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
		for (const auto& entry : entries)
		{
			struct stat status{};
			QFile command(QStringLiteral("/proc/%1/comm").arg(entry));
			if (command.open(QFile::ReadOnly) && command.readAll().trimmed() == "talvo-worker" &&
				::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &status) == 0 &&
				status.st_uid == m_user.userId())
			{
				++count;
			}
		}
		return count;
	}

	// the teacher's console with the private half of the run's key
	CliSandbox::Result runDriver(const QStringList& steps) const
	{
		CliSandbox driver({QStringLiteral("linux-platform"), QStringLiteral("desktoptools")},
						  QStringLiteral("talvo-console-driver"));
		if (driver.useAuthenticationKey(KeyName, m_key) == false)
		{
			return {};
		}
		driver.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		return driver.run(QStringList{QStringLiteral("--computer"), m_host} + steps);
	}

	TestUser m_user;
	QTemporaryDir m_standIns;
	QString m_output;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_student;
	ServerTest::ServerRun m_server;
	Crypto::PrivateKey m_key;
	QString m_host;

};


QTEST_GUILESS_MAIN(tst_DesktopToolsRig)

#include "tst_DesktopToolsRig.moc"
