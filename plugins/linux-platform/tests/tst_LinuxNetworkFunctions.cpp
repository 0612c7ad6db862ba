// Keep-alive on real sockets, the default route from route tables, link speeds and host probes.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "LinuxNetworkFunctions.h"
#include "MessageRecorder.h"

namespace {

constexpr int ConnectTimeout = 10000;

int socketOption(qintptr socket, int level, int option)
{
	int value = -1;
	socklen_t size = sizeof(value);
	if (::getsockopt(int(socket), level, option, &value, &size) != 0)
	{
		return -1;
	}
	return value;
}

const QByteArray Ipv4Header("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");

QByteArray ipv4Route(const char* interface, const char* destination, const char* flags, int metric, const char* mask)
{
	return QByteArray(interface) + '\t' + destination + "\t010200C0\t" + flags + "\t0\t0\t" +
		   QByteArray::number(metric) + '\t' + mask + "\t0\t0\t0\n";
}

QByteArray ipv6Route(const QByteArray& destination, const char* prefix, const char* metric, const char* flags,
					 const char* interface)
{
	return destination + ' ' + prefix + " 00000000000000000000000000000000 00 fe800000000000000000000000000001 " +
		   metric + " 00000001 00000000 " + flags + "     " + interface + '\n';
}

const QByteArray AnyIpv6(32, '0');

}


class tst_LinuxNetworkFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_server.listen(QHostAddress::LocalHost));
		m_client.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
		QVERIFY(m_client.waitForConnected(ConnectTimeout));
		QVERIFY(m_server.waitForNewConnection(ConnectTimeout));
	}

	void configureSocketKeepalive_data()
	{
		QTest::addColumn<int>("idleTime");
		QTest::addColumn<int>("interval");
		QTest::addColumn<int>("probes");
		QTest::addColumn<int>("idleSeconds");
		QTest::addColumn<int>("intervalSeconds");

		QTest::newRow("whole seconds") << 60000 << 5000 << 9 << 60 << 5;
		QTest::newRow("rounded up") << 1500 << 1001 << 3 << 2 << 2;
		QTest::newRow("below a second") << 999 << 1 << 1 << 1 << 1;
		QTest::newRow("zero and negative") << 0 << -5000 << 5 << 1 << 1;
		QTest::newRow("largest idle time") << 32767000 << 30000 << 4 << 32767 << 30;
	}

	void configureSocketKeepalive()
	{
		QFETCH(int, idleTime);
		QFETCH(int, interval);
		QFETCH(int, probes);
		QFETCH(int, idleSeconds);
		QFETCH(int, intervalSeconds);

		const auto socket = m_client.socketDescriptor();

		QVERIFY(m_functions.configureSocketKeepalive(socket, true, idleTime, interval, probes));
		QCOMPARE(socketOption(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
		QCOMPARE(socketOption(socket, IPPROTO_TCP, TCP_KEEPIDLE), idleSeconds);
		QCOMPARE(socketOption(socket, IPPROTO_TCP, TCP_KEEPINTVL), intervalSeconds);
		QCOMPARE(socketOption(socket, IPPROTO_TCP, TCP_KEEPCNT), probes);

		QVERIFY(m_functions.configureSocketKeepalive(socket, false, idleTime, interval, probes));
		QCOMPARE(socketOption(socket, SOL_SOCKET, SO_KEEPALIVE), 0);
	}

	void configureSocketKeepaliveFailures()
	{
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not set SO_KEEPALIVE to 1 on socket -1")));
		QCOMPARE(m_functions.configureSocketKeepalive(-1, true, 1000, 1000, 3), false);

		// what the kernel refuses has to show as a failure, not pass unnoticed
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not set TCP_KEEPCNT to 0 on socket")));
		QCOMPARE(m_functions.configureSocketKeepalive(m_client.socketDescriptor(), true, 1000, 1000, 0), false);

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not set TCP_KEEPIDLE to 2147484 on socket")));
		QCOMPARE(m_functions.configureSocketKeepalive(m_client.socketDescriptor(), true,
													  std::numeric_limits<int>::max(), 1000, 3), false);
	}

	void defaultRouteInterfaceName_data()
	{
		QTest::addColumn<QByteArray>("ipv4Routes");
		QTest::addColumn<QByteArray>("ipv6Routes");
		QTest::addColumn<QString>("interfaceName");

		const auto ipv6Default = ipv6Route(AnyIpv6, "00", "00000400", "00000003", "wlan0");
		const auto ipv6Unreachable = ipv6Route(AnyIpv6, "00", "ffffffff", "00200200", "lo");

		QTest::newRow("IPv4 default route")
			<< Ipv4Header + ipv4Route("eth0", "000200C0", "0001", 0, "00FFFFFF") + ipv4Route("eth0", "00000000", "0003", 100, "00000000")
			<< ipv6Default << QStringLiteral("eth0");
		QTest::newRow("lowest metric wins")
			<< Ipv4Header + ipv4Route("wlan0", "00000000", "0003", 600, "00000000") + ipv4Route("eth1", "00000000", "0003", 100, "00000000")
			<< QByteArray() << QStringLiteral("eth1");
		QTest::newRow("route that is down")
			<< Ipv4Header + ipv4Route("eth0", "00000000", "0002", 0, "00000000") << QByteArray() << QString();
		QTest::newRow("rejecting route")
			<< Ipv4Header + ipv4Route("lo", "00000000", "0201", 0, "00000000") << QByteArray() << QString();
		QTest::newRow("only IPv6 default route")
			<< Ipv4Header + ipv4Route("eth0", "000200C0", "0001", 0, "00FFFFFF") << ipv6Unreachable + ipv6Default
			<< QStringLiteral("wlan0");
		QTest::newRow("IPv6 prefix route") << Ipv4Header << ipv6Route(AnyIpv6, "40", "00000100", "00000001", "eth0")
										   << QString();
		QTest::newRow("unreachable IPv6 default only") << Ipv4Header << ipv6Unreachable << QString();
		QTest::newRow("no tables") << QByteArray() << QByteArray() << QString();
		QTest::newRow("malformed lines") << Ipv4Header + "eth0 00000000\n\ngarbage\n" << QByteArray("00 00\n")
										 << QString();
	}

	void defaultRouteInterfaceName()
	{
		QFETCH(QByteArray, ipv4Routes);
		QFETCH(QByteArray, ipv6Routes);
		QFETCH(QString, interfaceName);

		QCOMPARE(LinuxNetworkFunctions::defaultRouteInterfaceName(ipv4Routes, ipv6Routes), interfaceName);
	}

	void defaultInterface()
	{
		const auto networkInterface = m_functions.defaultInterface();
		if (networkInterface.isValid())
		{
			QVERIFY(networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack) == false);
			QVERIFY(m_functions.interfaceSpeedMbits(networkInterface) >= 0);
		}
	}

	void interfaceSpeedMbits()
	{
		// without a known link speed the answer is 0
		QCOMPARE(m_functions.interfaceSpeedMbits(QNetworkInterface()), 0);
		QCOMPARE(m_functions.interfaceSpeedMbits(QNetworkInterface::interfaceFromName(QStringLiteral("lo"))), 0);
	}

	// Firewalls on Linux are the administrator's: saving a configuration must not fail over them.
	void configureFirewallException_data()
	{
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<QString>("line");

		QTest::newRow("rule wanted") << true << "is left to the administrator to add";
		QTest::newRow("rule unwanted") << false << "is left to the administrator to remove";
	}

	void configureFirewallException()
	{
		QFETCH(bool, enabled);
		QFETCH(QString, line);

		LinuxNetworkFunctions functions;
		bool configured = false;
		QList<MessageRecorder::Message> messages;
		{
			const MessageRecorder recorder;
			configured = functions.configureFirewallException(QStringLiteral("/usr/bin/talvo-server"),
															  QStringLiteral("Lumeno Server"), enabled);
			messages = recorder.messages();
		}

		QVERIFY(configured);
		QCOMPARE(messages.size(), 1);
		QCOMPARE(messages.first().first, QtInfoMsg);
		QVERIFY2(messages.first().second.contains(QStringLiteral("\"Lumeno Server\" for \"/usr/bin/talvo-server\" ") + line),
				 qPrintable(messages.first().second));
	}

	void pingHost_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("result");
		QTest::addColumn<QString>("warning");
		QTest::addColumn<bool>("needsPing");

		QTest::newRow("option text") << QStringLiteral("-f") << int(PlatformNetworkFunctions::PingProbeFailed)
									 << QStringLiteral("^refusing to ping \"-f\"$") << false;
		QTest::newRow("empty") << QString() << int(PlatformNetworkFunctions::PingProbeFailed)
							   << QStringLiteral("^refusing to ping \"\"$") << false;
		QTest::newRow("unresolvable name") << QStringLiteral("no-such-host-talvo.invalid")
										   << int(PlatformNetworkFunctions::PingNameResolutionFailed)
										   << QStringLiteral("^could not lookup IP address of host") << false;
		QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << int(PlatformNetworkFunctions::PingHostAnswered)
								  << QString() << true;
		QTest::newRow("loopback by name") << QStringLiteral("localhost")
										  << int(PlatformNetworkFunctions::PingHostAnswered) << QString() << true;
	}

	void pingHost()
	{
		QFETCH(QString, host);
		QFETCH(int, result);
		QFETCH(QString, warning);
		QFETCH(bool, needsPing);

		if (needsPing && QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
		{
			QSKIP("no ping program installed");
		}

		if (warning.isEmpty() == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
		}
		QCOMPARE(m_functions.pingHost(host), result);
	}

private:
	LinuxNetworkFunctions m_functions;
	QTcpServer m_server;
	QTcpSocket m_client;

};


QTEST_GUILESS_MAIN(tst_LinuxNetworkFunctions)
#include "tst_LinuxNetworkFunctions.moc"
