// The Windows network functions under Wine: pings by ICMP or through the ping program (the programs a ping
// starts are counted in a job object the test runs in), keep-alive as the Linux kernel underneath reports
// its timer, firewall rules (Wine accepts them and keeps nothing; the results it never gives come from a
// replaced step) and the default interface.
#include <memory>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "MessageRecorder.h"
#include "WindowsNetworkFunctions.h"

namespace {

constexpr int ConnectTimeout = 30000;

// every process this one starts from now on joins the job, which counts them
class ProcessCounter
{
public:
	ProcessCounter() :
		m_job(CreateJobObjectW(nullptr, nullptr))
	{
		if (m_job != nullptr && AssignProcessToJobObject(m_job, GetCurrentProcess()) == FALSE)
		{
			CloseHandle(m_job);
			m_job = nullptr;
		}
	}

	~ProcessCounter()
	{
		if (m_job != nullptr)
		{
			CloseHandle(m_job);
		}
	}

	Q_DISABLE_COPY_MOVE(ProcessCounter)

	// -1 where the system keeps no count
	int total() const
	{
		JOBOBJECT_BASIC_ACCOUNTING_INFORMATION information{};
		if (m_job == nullptr ||
			QueryInformationJobObject(m_job, JobObjectBasicAccountingInformation, &information, sizeof(information), nullptr) == FALSE)
		{
			return -1;
		}
		return int(information.TotalProcesses);
	}

private:
	HANDLE m_job;
};

// the kernel's keep-alive timer of the TCP connection from local port to remote port: -1 without one,
// else the ticks (1/100 s) until it fires
int keepaliveTimerTicks(quint16 localPort, quint16 remotePort)
{
	QFile table(QStringLiteral("Z:\\proc\\net\\tcp"));
	if (table.open(QFile::ReadOnly) == false)
	{
		return -2;
	}
	const auto local = QStringLiteral(":%1").arg(localPort, 4, 16, QLatin1Char('0')).toUpper();
	const auto remote = QStringLiteral(":%1").arg(remotePort, 4, 16, QLatin1Char('0')).toUpper();
	for (const auto& line : QString::fromLatin1(table.readAll()).split(QLatin1Char('\n')))
	{
		const auto fields = line.simplified().split(QLatin1Char(' '));
		if (fields.size() > 5 && fields[1].endsWith(local) && fields[2].endsWith(remote))
		{
			// "tr:tm->when": timer kind 2 is keep-alive
			const auto timer = fields[5].split(QLatin1Char(':'));
			if (timer.value(0).toInt() != 2)
			{
				return -1;
			}
			return timer.value(1).toInt(nullptr, 16);
		}
	}
	return -3;
}

class ReplacedFirewallStep : public WindowsNetworkFunctions
{
public:
	explicit ReplacedFirewallStep(HRESULT result) :
		m_result(result)
	{
	}

protected:
	HRESULT addFirewallRule(INetFwPolicy2* policy, const QString& programPath, const QString& ruleName) override
	{
		Q_UNUSED(policy)
		Q_UNUSED(programPath)
		Q_UNUSED(ruleName)
		return m_result;
	}

private:
	HRESULT m_result;
};

}


class tst_WindowsNetworkFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	// a process belongs to one job: one for the whole test
	void initTestCase()
	{
		m_counter = std::make_unique<ProcessCounter>();
	}

	void pingHost_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("result");
		QTest::addColumn<bool>("programRuns");

		QTest::newRow("loopback address by ICMP") << "127.0.0.1" << int(PlatformNetworkFunctions::PingHostAnswered) << false;
		// a namespace of the test whose kernel ignores echo requests (ctest's fixture sets it up)
		QTest::newRow("address that never answers") << qEnvironmentVariable("TALVO_SILENT_HOST")
			<< int(PlatformNetworkFunctions::PingNoAnswer) << false;
		QTest::newRow("unresolvable name") << "no-such-host.invalid" << int(PlatformNetworkFunctions::PingNameResolutionFailed) << true;
		// never handed to the ping program, where they would be options or garbage
		QTest::newRow("option") << "-n" << int(PlatformNetworkFunctions::PingProbeFailed) << false;
		QTest::newRow("option with value") << "-t" << int(PlatformNetworkFunctions::PingProbeFailed) << false;
		QTest::newRow("blank inside") << "host name" << int(PlatformNetworkFunctions::PingProbeFailed) << false;
		QTest::newRow("label with a leading hyphen") << "host.-x" << int(PlatformNetworkFunctions::PingProbeFailed) << false;
		QTest::newRow("empty") << "" << int(PlatformNetworkFunctions::PingProbeFailed) << false;
	}

	void pingHost()
	{
		QFETCH(QString, host);
		QFETCH(int, result);
		QFETCH(bool, programRuns);
		if (host.isEmpty() && result == PlatformNetworkFunctions::PingNoAnswer)
		{
			QSKIP("no silent host: run through ctest, which sets TALVO_SILENT_HOST up");
		}

		const auto before = m_counter->total();
		WindowsNetworkFunctions functions;
		QCOMPARE(functions.pingHost(host), result);
		if (before < 0)
		{
			QSKIP("the system keeps no count of the processes of a job");
		}
		QCOMPARE(m_counter->total() > before, programRuns);
	}

	// Wine has no ICMPv6 handle: the ping program answers instead
	void pingIpv6GoesToTheProgram()
	{
		const auto before = m_counter->total();
		WindowsNetworkFunctions().pingHost(QStringLiteral("::1"));
		if (before < 0)
		{
			QSKIP("the system keeps no count of the processes of a job");
		}
		QVERIFY(m_counter->total() > before);
	}

	void validHosts_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<bool>("valid");

		QTest::newRow("IPv4") << "192.168.1.2" << true;
		QTest::newRow("IPv6") << "fe80::1" << true;
		QTest::newRow("name") << "pc-01" << true;
		QTest::newRow("domain name") << "pc01.school.example." << true;
		QTest::newRow("NetBIOS name") << "PC_01" << true;
		QTest::newRow("option") << "-w" << false;
		QTest::newRow("empty label") << "pc..example" << false;
		QTest::newRow("label too long") << QString(64, QLatin1Char('a')) << false;
		QTest::newRow("name too long") << (QString(63, QLatin1Char('a')) + QLatin1Char('.')).repeated(4) + QStringLiteral("a") << false;
		QTest::newRow("shell characters") << "pc&calc" << false;
	}

	void validHosts()
	{
		QFETCH(QString, host);
		QFETCH(bool, valid);

		QCOMPARE(WindowsNetworkFunctions::isValidHost(host), valid);
	}

	void keepalive_data()
	{
		QTest::addColumn<bool>("enabled");

		QTest::newRow("on") << true;
		QTest::newRow("off") << false;
	}

	void keepalive()
	{
		QFETCH(bool, enabled);

		QTcpServer server;
		QVERIFY(server.listen(QHostAddress::LocalHost));
		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
		QVERIFY(socket.waitForConnected(ConnectTimeout));

		constexpr int IdleTime = 7000;
		QVERIFY(WindowsNetworkFunctions().configureSocketKeepalive(socket.socketDescriptor(), enabled, IdleTime, 1000, 3));

		const auto ticks = keepaliveTimerTicks(socket.localPort(), server.serverPort());
		QVERIFY2(ticks >= -1, "the connection is not in the kernel's table");
		if (enabled)
		{
			// the idle time set, not the system's two hours
			QVERIFY2(ticks > 0 && ticks <= IdleTime / 10, qPrintable(QString::number(ticks)));
		}
		else
		{
			QCOMPARE(ticks, -1);
		}
	}

	void keepaliveOnNoSocket()
	{
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsNetworkFunctions().configureSocketKeepalive(PlatformNetworkFunctions::Socket(INVALID_SOCKET), true, 1000, 1000, 3), false);
		QVERIFY2(recorder.texts(QtWarningMsg).value(0).startsWith(QStringLiteral("could not set SO_KEEPALIVE")), qPrintable(recorder.all()));
	}

	void firewallOnWine()
	{
		const auto program = QCoreApplication::applicationFilePath();
		WindowsNetworkFunctions functions;
		QVERIFY(functions.configureFirewallException(program, QStringLiteral("Talvo test rule"), true));
		QVERIFY(functions.configureFirewallException(program, QStringLiteral("Talvo test rule"), false));
	}

	void firewallResults_data()
	{
		QTest::addColumn<quint32>("result");
		QTest::addColumn<bool>("success");
		QTest::addColumn<QString>("message");

		QTest::newRow("added") << quint32(S_OK) << true << QString();
		QTest::newRow("firewall service not running") << quint32(0x800706D9) << true
			<< "Windows Firewall service not running or disabled - can't add or remove firewall exception!";
		QTest::newRow("other failure") << quint32(E_ACCESSDENIED) << false << "WindowsFirewallAddApp2() returned 80070005";
	}

	void firewallResults()
	{
		QFETCH(quint32, result);
		QFETCH(bool, success);
		QFETCH(QString, message);

		ReplacedFirewallStep functions{HRESULT(result)};
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.configureFirewallException(QCoreApplication::applicationFilePath(), QStringLiteral("Talvo test rule"), true), success);
		if (message.isEmpty())
		{
			QCOMPARE(recorder.all(), QString());
		}
		else
		{
			QVERIFY2(recorder.all().contains(message), qPrintable(recorder.all()));
		}
	}

	void interfaces()
	{
		WindowsNetworkFunctions functions;
		QCOMPARE(functions.interfaceSpeedMbits(QNetworkInterface()), 0);

		// the routes Linux has are the ones Wine reports
		QFile routes(QStringLiteral("Z:\\proc\\net\\route"));
		QVERIFY(routes.open(QFile::ReadOnly));
		const auto hasDefaultRoute = routes.readAll().contains("\t00000000\t");
		const auto interface = functions.defaultInterface();
		if (hasDefaultRoute)
		{
			QVERIFY(interface.isValid());
			QVERIFY(functions.interfaceSpeedMbits(interface) >= 0);
		}
	}

private:
	std::unique_ptr<ProcessCounter> m_counter;

};


QTEST_GUILESS_MAIN(tst_WindowsNetworkFunctions)
#include "tst_WindowsNetworkFunctions.moc"
