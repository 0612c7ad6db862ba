// A connection whose host name the resolver never answers: a stop ends the wait for the look-up at once, while
// the C library's look-up itself cannot be cut short. The test runs itself again inside a mount namespace with a
// resolver of its own, which reads every query and answers none.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <unistd.h>

#include "ConnectionTestSupport.h"
#include "SandboxedTestMain.h"
#include "StandInResolver.h"
#include "VncConnection.h"

namespace {

constexpr char InsideResolverVariable[] = "TALVO_TEST_INSIDE_STAND_IN_RESOLVER";
constexpr int LookupTimeout = 15000;
// far below the resolver's own time-outs
constexpr int StopTimeout = 5000;
constexpr int ChildTimeout = 120000;

// The name server that /etc/resolv.conf names, as /proc/net/udp shows a peer address.
QString nameserverEntry()
{
	QFile file(QStringLiteral("/etc/resolv.conf"));
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	const auto match = QRegularExpression(QStringLiteral("nameserver\\s+(\\S+)")).match(QString::fromLatin1(file.readAll()));
	in_addr address{};
	if (match.hasMatch() == false || ::inet_pton(AF_INET, match.captured(1).toLatin1().constData(), &address) != 1)
	{
		return {};
	}
	// the address's bytes as one number in host order, then the port
	return QStringLiteral("%1:0035").arg(address.s_addr, 8, 16, QLatin1Char('0')).toUpper();
}

// The sockets of this network that wait for an answer of the name server, by their inodes; those of an
// abandoned look-up stay until the resolver gives up.
QSet<QString> pendingLookups(const QString& nameserver)
{
	QSet<QString> inodes;
	QFile table(QStringLiteral("/proc/net/udp"));
	if (nameserver.isEmpty() || table.open(QFile::ReadOnly) == false)
	{
		return inodes;
	}
	const auto lines = table.readAll().split('\n');
	for (const auto& line : lines)
	{
		// sl local remote st tx:rx tr:when retransmits uid timeout inode ...
		const auto fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
		if (fields.size() > 9 && fields[2] == nameserver)
		{
			inodes.insert(fields[9]);
		}
	}
	return inodes;
}

}


class tst_VncConnectionLookup : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void stopWhileTheLookupWaits_data()
	{
		QTest::addColumn<bool>("deleteDirectly");

		QTest::newRow("deleted while running") << true;
		QTest::newRow("stop and delete later") << false;
	}

	void stopWhileTheLookupWaits()
	{
		QFETCH(bool, deleteDirectly);

		if (qEnvironmentVariableIsEmpty(InsideResolverVariable))
		{
			QSKIP("the stand-in resolver's mount namespace needs root");
		}
		const auto nameserver = nameserverEntry();
		QVERIFY(nameserver.isEmpty() == false);

		const auto earlierLookups = pendingLookups(nameserver);
		auto* connection = new VncConnection;
		// a name the hosts file does not know
		connection->setHost(QStringLiteral("pupil%1.lab.example").arg(int(deleteDirectly)));
		connection->setPort(11100);
		connection->setControlFlag(VncConnection::ControlFlag::NoHostPing, true);
		connection->start();

		QTRY_VERIFY_WITH_TIMEOUT(pendingLookups(nameserver).subtract(earlierLookups).isEmpty() == false, LookupTimeout);
		QCOMPARE(connection->state(), VncConnection::State::Connecting);

		const auto time = ConnectionTestSupport::timeToEnd(connection, deleteDirectly, StopTimeout);
		QVERIFY2(time >= 0 && time < StopTimeout, qPrintable(QString::number(time)));
	}
};


int main(int argc, char* argv[])
{
	if (qEnvironmentVariableIsEmpty(InsideResolverVariable) && ::geteuid() == 0)
	{
		QCoreApplication application(argc, argv);
		StandInResolver resolver(StandInResolver::Answer::None);
		if (resolver.isValid())
		{
			auto environment = QProcessEnvironment::systemEnvironment();
			environment.insert(QString::fromLatin1(InsideResolverVariable), QStringLiteral("1"));
			QProcess test;
			test.setProcessEnvironment(environment);
			test.setProcessChannelMode(QProcess::ForwardedChannels);
			const auto prefix = resolver.prefix();
			test.start(prefix.first(), prefix.mid(1) + QCoreApplication::arguments());
			if (test.waitForFinished(ChildTimeout) == false)
			{
				qCritical("the test inside the resolver's namespace did not end in time");
				test.kill();
				test.waitForFinished(StopTimeout);
				return 1;
			}
			return test.exitStatus() == QProcess::NormalExit ? test.exitCode() : 1;
		}
	}

	return runSandboxedTest<tst_VncConnectionLookup>(argc, argv);
}

#include "tst_VncConnectionLookup.moc"
