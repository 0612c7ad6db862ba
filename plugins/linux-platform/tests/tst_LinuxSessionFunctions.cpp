// The own session's type, client, uptime and environment, reading logind's answers, and callers that do
// not wait for another one's slow question to logind.
#include <QDir>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include "LinuxSessionFunctions.h"

namespace {

// Sets an environment variable for the lifetime of the object; a null value unsets it.
class EnvironmentScope
{
public:
	EnvironmentScope(const char* name, const QByteArray& value) :
		m_name(name),
		m_previous(qgetenv(name)),
		m_wasSet(qEnvironmentVariableIsSet(name))
	{
		set(value.isNull() == false, value);
	}

	~EnvironmentScope()
	{
		set(m_wasSet, m_previous);
	}

private:
	void set(bool isSet, const QByteArray& value)
	{
		if (isSet)
		{
			qputenv(m_name, value);
		}
		else
		{
			qunsetenv(m_name);
		}
	}

	const char* m_name;
	QByteArray m_previous;
	bool m_wasSet;
};

}


class tst_LinuxSessionFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void sessionType_data()
	{
		QTest::addColumn<QString>("type");
		QTest::addColumn<bool>("remote");
		QTest::addColumn<QString>("sessionType");

		QTest::newRow("local X11") << QStringLiteral("x11") << false << QStringLiteral("console");
		QTest::newRow("local text console") << QStringLiteral("tty") << false << QStringLiteral("console");
		QTest::newRow("unknown") << QString() << false << QStringLiteral("console");
		QTest::newRow("remote X11") << QStringLiteral("x11") << true << QStringLiteral("rdp");
		QTest::newRow("local Wayland") << QStringLiteral("wayland") << false << QStringLiteral("wayland");
		QTest::newRow("remote Wayland") << QStringLiteral("wayland") << true << QStringLiteral("wayland");
	}

	void sessionType()
	{
		QFETCH(QString, type);
		QFETCH(bool, remote);
		QFETCH(QString, sessionType);

		QCOMPARE(LinuxSessionFunctions::sessionType(type, remote), sessionType);
	}

	void parseProperties()
	{
		const auto properties = LinuxSessionFunctions::parseProperties(
			"Name=pupil\nRemote=yes\nRemoteHost=10.1.2.3\nTimestampMonotonic=123456\nType=x11\nEmpty=\nOdd=a=b\nno separator\n");

		QCOMPARE(properties.value(QStringLiteral("Name")), QStringLiteral("pupil"));
		QCOMPARE(properties.value(QStringLiteral("Remote")), QStringLiteral("yes"));
		QCOMPARE(properties.value(QStringLiteral("RemoteHost")), QStringLiteral("10.1.2.3"));
		QCOMPARE(properties.value(QStringLiteral("TimestampMonotonic")), QStringLiteral("123456"));
		QCOMPARE(properties.value(QStringLiteral("Type")), QStringLiteral("x11"));
		QVERIFY(properties.contains(QStringLiteral("Empty")));
		QCOMPARE(properties.value(QStringLiteral("Odd")), QStringLiteral("a=b"));
		QCOMPARE(properties.size(), 7);

		QVERIFY(LinuxSessionFunctions::parseProperties({}).isEmpty());
	}

	// what the environment tells about a session that logind does not describe
	void sessionFromEnvironment_data()
	{
		QTest::addColumn<QByteArray>("sshConnection");
		QTest::addColumn<QByteArray>("xdgSessionType");
		QTest::addColumn<QString>("clientAddress");
		QTest::addColumn<QString>("sessionType");

		QTest::newRow("local") << QByteArray() << QByteArray("x11") << QString() << QStringLiteral("console");
		QTest::newRow("local Wayland") << QByteArray() << QByteArray("wayland") << QString() << QStringLiteral("wayland");
		QTest::newRow("over SSH") << QByteArray("10.1.2.3 50022 10.1.2.4 22") << QByteArray("tty")
								  << QStringLiteral("10.1.2.3") << QStringLiteral("rdp");
		QTest::newRow("over SSH, IPv6") << QByteArray("fd00::5 50022 fd00::1 22") << QByteArray()
										<< QStringLiteral("fd00::5") << QStringLiteral("rdp");
		QTest::newRow("garbage in SSH_CONNECTION") << QByteArray("not-an-address 1 2 3") << QByteArray("x11")
												   << QString() << QStringLiteral("console");
	}

	void sessionFromEnvironment()
	{
		QFETCH(QByteArray, sshConnection);
		QFETCH(QByteArray, xdgSessionType);
		QFETCH(QString, clientAddress);
		QFETCH(QString, sessionType);

		EnvironmentScope sessionId("XDG_SESSION_ID", {});
		if (LinuxSessionFunctions::ownSessionProperties().isEmpty() == false)
		{
			QSKIP("logind describes this session");
		}

		EnvironmentScope ssh("SSH_CONNECTION", sshConnection);
		EnvironmentScope type("XDG_SESSION_TYPE", xdgSessionType);

		QCOMPARE(m_functions.ownSessionClientAddress(), clientAddress);
		QCOMPARE(m_functions.ownSessionClientName(), QString());
		QCOMPARE(m_functions.ownSessionType(), sessionType);
	}

	void plainAnswers()
	{
		QCOMPARE(m_functions.ownSessionId(), -1);
		QCOMPARE(m_functions.ownSessionHostName(), QHostInfo::localHostName());

		const auto uptime = m_functions.ownSessionUptime();
		QVERIFY(uptime >= 0);

		QFile systemUptime(QStringLiteral("/proc/uptime"));
		QVERIFY(systemUptime.open(QFile::ReadOnly));
		QVERIFY(uptime <= systemUptime.readAll().split(' ').value(0).toDouble() + 1);
	}

	void ownSessionEnvironment()
	{
		EnvironmentScope variable("TALVO_TEST_VARIABLE", "value with = and spaces");

		const auto environment = m_functions.ownSessionEnvironment();
		QCOMPARE(environment.value(QStringLiteral("TALVO_TEST_VARIABLE")), QStringLiteral("value with = and spaces"));
		QCOMPARE(environment.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
	}

	void invalidSessionIdsAreNotPassedOn()
	{
		// an option in place of a session id falls back to the own session, asking logind nothing odd
		EnvironmentScope sessionId("XDG_SESSION_ID", "--help");
		const auto properties = LinuxSessionFunctions::ownSessionProperties();
		QVERIFY(properties.contains(QStringLiteral("Id")) == false);
		QVERIFY(properties.contains(QStringLiteral("help")) == false);
	}

	// a caller that comes while another thread waits for logind gets what is known at once instead of
	// waiting as well, and the answer that comes is kept for both
	void otherCallersDoNotWaitForASlowQuery()
	{
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const QDir run(directory.path());
		// loginctl that answers only once the test lets it
		const auto script = QStringLiteral("#!/bin/sh\n"
										   "echo \"$*\" >> '%1'\n"
										   ": > '%2'\n"
										   "i=0\n"
										   "while [ ! -e '%3' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
										   "printf 'Name=student\\nRemote=no\\nType=x11\\nTimestampMonotonic=1\\n'\n")
								.arg(run.filePath(QStringLiteral("calls")), run.filePath(QStringLiteral("started")),
									 run.filePath(QStringLiteral("release")));
		QFile loginctl(run.filePath(QStringLiteral("loginctl")));
		QVERIFY(loginctl.open(QFile::WriteOnly) && loginctl.write(script.toUtf8()) > 0);
		loginctl.close();
		QVERIFY(loginctl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		EnvironmentScope path("PATH", (run.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")).toLocal8Bit());
		EnvironmentScope sessionId("XDG_SESSION_ID", "slowquery");

		LinuxSessionFunctions::SessionProperties first;
		std::atomic<bool> firstDone{false};
		std::thread asking([&first, &firstDone]() {
			first = LinuxSessionFunctions::ownSessionProperties();
			firstDone = true;
		});
		const auto started = QTest::qWaitFor([&run]() { return run.exists(QStringLiteral("started")); }, Timeout);
		const auto meanwhile = started ? LinuxSessionFunctions::ownSessionProperties() : LinuxSessionFunctions::SessionProperties();
		const auto stillAsking = firstDone == false;
		QFile release(run.filePath(QStringLiteral("release")));
		const auto released = release.open(QFile::WriteOnly);
		release.close();
		asking.join();

		QVERIFY(started && released);
		QVERIFY2(stillAsking, "the second caller waited for the first one's answer");
		QVERIFY(meanwhile.isEmpty());
		QCOMPARE(first.value(QStringLiteral("Name")), QStringLiteral("student"));
		QCOMPARE(LinuxSessionFunctions::ownSessionProperties().value(QStringLiteral("Name")), QStringLiteral("student"));
		QFile calls(run.filePath(QStringLiteral("calls")));
		QVERIFY(calls.open(QFile::ReadOnly));
		QCOMPARE(calls.readAll().count('\n'), 1);
	}

private:
	static constexpr int Timeout = 10000;

	LinuxSessionFunctions m_functions;

};


QTEST_GUILESS_MAIN(tst_LinuxSessionFunctions)
#include "tst_LinuxSessionFunctions.moc"
