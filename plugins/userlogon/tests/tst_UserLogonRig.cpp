// Log-on and log-off from talvo-console-driver as the teacher's console to talvo-servers in students'
// namespaces: one serves a session with a user, the other a log-in screen. The password goes encrypted
// with the installation's key file; a server holding another key file cannot decrypt it and tries nothing.
// The servers' loginctl records what it is asked.
#include <unistd.h>

#include <QTest>

#include <memory>

#include "CliSandbox.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QByteArray DecryptFailure = "failed to decrypt password!";
const QByteArray Password = "Pw-sekret-93";
constexpr int LogTimeout = 20000;
constexpr int LogTail = 3000;
constexpr int KeyBits = 2048;

}


class tst_UserLogonRig : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the students live in network namespaces: run as root");
		}
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}

		m_key = Crypto::PrivateKey::generate(KeyBits);
		m_installationKey = Crypto::PrivateKey::generate(KeyBits).toPEM().toByteArray();
		QVERIFY(writeFile(m_standIns.filePath(QStringLiteral("installation-key.pem")), m_installationKey));
		QVERIFY(writeFile(m_standIns.filePath(QStringLiteral("other-key.pem")),
						  Crypto::PrivateKey::generate(KeyBits).toPEM().toByteArray()));

		QVERIFY(startStudent(0, QStringLiteral("pupil"), QStringLiteral("installation-key.pem")));
		QVERIFY(startStudent(1, QString(), QStringLiteral("installation-key.pem")));
		QVERIFY(startStudent(2, QStringLiteral("pupil"), QStringLiteral("other-key.pem")));
	}

	void cleanupTestCase()
	{
		// the servers in the namespaces go before their namespaces
		for (auto& server : m_servers)
		{
			server->stop();
		}
	}

	// the attempt reaches the platform, which cannot type a log-on here and says so
	void login_data()
	{
		QTest::addColumn<int>("student");
		QTest::addColumn<bool>("attempted");

		QTest::newRow("same key file") << 0 << true;
		QTest::newRow("another key file") << 2 << false;
	}

	void login()
	{
		QFETCH(int, student);
		QFETCH(bool, attempted);

		auto& server = *m_servers.at(student);
		const auto logBefore = server.log().size();
		const auto result = runDriver(student, {loginStep(QStringLiteral("u"))}, m_installationKey);
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());

		const QByteArray expected = attempted ? "not preparing the log-on of \"u\"" : DecryptFailure;
		QVERIFY2(server.waitForLog(expected, LogTimeout), server.log().right(LogTail).constData());
		const auto log = server.log().mid(logBefore);
		QCOMPARE(log.contains("passing the log-on of user \"u\""), attempted);
		QCOMPARE(log.contains(DecryptFailure), attempted == false);
		QVERIFY(log.contains(Password) == false);
	}

	// a console whose key is unusable sends nothing rather than a password every computer would take as empty
	void loginWithoutUsableKey()
	{
		auto& server = *m_servers.at(0);
		const auto logBefore = server.log().size();
		// the log-off follows on the same connection: had the log-on gone out, the server would have seen it first
		const auto result = runDriver(0, {loginStep(QStringLiteral("v")), QStringLiteral("start:UserLogoff")},
									  QByteArrayLiteral("no key"));
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());
		QVERIFY2(result.error.contains("not logging on user \"v\" since the password could not be encrypted"),
				 result.error.constData());

		QVERIFY2(server.waitForLog("logging off user", LogTimeout), server.log().right(LogTail).constData());
		QCOMPARE(server.log().mid(logBefore).contains("\"v\""), false);
	}

	void logoff_data()
	{
		QTest::addColumn<int>("student");
		QTest::addColumn<QStringList>("terminated");

		QTest::newRow("user session") << 0 << QStringList{QStringLiteral("--no-pager terminate-session -- c7")};
		QTest::newRow("log-in screen") << 1 << QStringList();
	}

	void logoff()
	{
		QFETCH(int, student);
		QFETCH(QStringList, terminated);

		auto& server = *m_servers.at(student);
		const auto logBefore = server.log().size();
		const auto callsBefore = loginctlCalls(student).size();
		const auto result = runDriver(student, {QStringLiteral("start:UserLogoff")}, m_installationKey);
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());

		// the server writes its debug line when it leaves a session without a user alone
		const QByteArray expected = terminated.isEmpty() ? "not logging off since not running in a user session"
														 : "logging off user \"pupil\" from session \"c7\"";
		QVERIFY2(server.waitForLog(expected, LogTimeout), server.log().mid(logBefore).right(LogTail).constData());
		QStringList terminations;
		for (const auto& call : loginctlCalls(student).mid(callsBefore))
		{
			if (call.contains(QStringLiteral("terminate-session")))
			{
				terminations.append(call);
			}
		}
		QCOMPARE(terminations, terminated);
	}

private:
	static bool writeFile(const QString& path, const QByteArray& content)
	{
		QFile file(path);
		return file.open(QFile::WriteOnly) && file.write(content) == content.size() &&
			   file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
	}

	bool startStudent(int index, const QString& user, const QString& keyFile)
	{
		auto student = std::make_unique<StudentRig::Student>(*m_bridge, index);
		if (student->isValid() == false)
		{
			qWarning() << student->error();
			return false;
		}
		auto server = std::make_unique<ServerTest::ServerRun>();
		server->setMethod(ServerTest::Method::KeyFile);
		server->installPublicKey(KeyName, m_key);
		server->setValue(QStringLiteral("Authentication/DefaultKeyFile"), m_standIns.filePath(keyFile));
		StandInLoginctl::describeSession(*server, m_standIns.path(), {user});
		server->setEnvironment(QStringLiteral("TEST_LOGINCTL_CALLS"), m_standIns.filePath(QStringLiteral("calls-%1").arg(index)));
		server->setLauncher(student->launcher());
		if (server->start() == false)
		{
			qWarning() << server->log().right(LogTail);
			return false;
		}
		m_hosts.append(QStringLiteral("%1:%2").arg(student->address()).arg(server->serverPort()));
		m_students.push_back(std::move(student));
		m_servers.push_back(std::move(server));
		return true;
	}

	QStringList loginctlCalls(int student) const
	{
		QFile file(m_standIns.filePath(QStringLiteral("calls-%1").arg(student)));
		if (file.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	}

	// the teacher's console with the private half of the run's key and the given installation key file
	static QString loginStep(const QString& username)
	{
		return QStringLiteral("start:UserLogin:{\"username\":\"%1\",\"password\":\"%2\"}")
			.arg(username, QString::fromLatin1(Password));
	}

	CliSandbox::Result runDriver(int student, const QStringList& steps, const QByteArray& installationKey) const
	{
		CliSandbox driver({QStringLiteral("linux-platform"), QStringLiteral("userlogon")}, QStringLiteral("talvo-console-driver"));
		if (driver.useAuthenticationKey(KeyName, m_key) == false || driver.setConfigurationKey(installationKey) == false)
		{
			return {};
		}
		driver.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		return driver.run(QStringList{QStringLiteral("--computer"), m_hosts.at(student)} + steps);
	}

	QTemporaryDir m_standIns;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::vector<std::unique_ptr<StudentRig::Student>> m_students;
	std::vector<std::unique_ptr<ServerTest::ServerRun>> m_servers;
	Crypto::PrivateKey m_key;
	QByteArray m_installationKey;
	QStringList m_hosts;

};


QTEST_GUILESS_MAIN(tst_UserLogonRig)

#include "tst_UserLogonRig.moc"
