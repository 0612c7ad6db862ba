// talvo-cli's module "power": "power on" sends its magic packets from a student's namespace, whose only link is
// the rig's bridge, to a listener on UDP port 9 in another student's namespace, so no broadcast leaves the rig.
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include "CliSandbox.h"
#include "RfbTestSupport.h"
#include "StudentNamespace.h"

namespace {

constexpr int ListenerTimeout = 20000;

// one line per datagram: its destination address and its bytes in hex
const QByteArray ListenerScript = R"(
import socket, struct, sys
IP_PKTINFO = 8
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
s.bind(("0.0.0.0", 9))
print("listening", flush=True)
while True:
    data, ancillary, flags, sender = s.recvmsg(2048, 256)
    destination = "?"
    for level, kind, value in ancillary:
        if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
            destination = socket.inet_ntoa(value[8:12])
    print(destination, data.hex(), flush=True)
)";

QByteArray packetHex(const QByteArray& mac)
{
	QByteArray packet(6, char(0xff));
	for (int i = 0; i < 16; ++i)
	{
		packet += QByteArray::fromHex(mac);
	}
	return packet.toHex();
}

}


class tst_PowerCommand : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_cli.isValid());
		if (::geteuid() != 0)
		{
			QSKIP("the students' namespaces need root");
		}
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}
		m_sender = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		m_receiver = std::make_unique<StudentRig::Student>(*m_bridge, 1);
		QVERIFY2(m_sender->isValid(), qPrintable(m_sender->error()));
		QVERIFY2(m_receiver->isValid(), qPrintable(m_receiver->error()));

		// the limited broadcast needs a route; it goes out on the bridge only
		QProcess route;
		route.start(m_sender->launcher().first(), m_sender->launcher().mid(1) +
						QStringList{QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
									QStringLiteral("via"), m_bridge->hostAddress()});
		QVERIFY(route.waitForFinished(StudentRig::CommandTimeout));
		QCOMPARE(route.exitCode(), 0);

		m_listener.setProcessChannelMode(QProcess::SeparateChannels);
		m_listener.start(m_receiver->launcher().first(), m_receiver->launcher().mid(1) +
							 QStringList{RfbTestSupport::pythonProgram(), QStringLiteral("-u"), QStringLiteral("-c"),
										 QString::fromUtf8(ListenerScript)});
		QVERIFY(m_listener.waitForStarted());
		QVERIFY(QTest::qWaitFor([this]() {
			m_listenerOutput += m_listener.readAllStandardOutput();
			return m_listenerOutput.contains("listening\n") || m_listener.state() != QProcess::Running;
		}, ListenerTimeout));
		QVERIFY2(m_listenerOutput.contains("listening\n"), m_listener.readAllStandardError().constData());
		m_listenerOutput.clear();
	}

	void cleanupTestCase()
	{
		m_listener.kill();
		m_listener.waitForFinished();
	}

	// the separators and cases a user may write all give one packet; other text is skipped digit by digit
	void powerOn_data()
	{
		QTest::addColumn<QString>("macAddress");
		QTest::addColumn<QByteArray>("bytes");

		QTest::newRow("colons, mixed case") << "00:11:22:AA:bb:cc" << QByteArray("001122aabbcc");
		QTest::newRow("hyphens") << "00-11-22-aa-bb-cc" << QByteArray("001122aabbcc");
		QTest::newRow("full stops") << "0011.22aa.bbcc" << QByteArray("001122aabbcc");
		QTest::newRow("digits only") << "001122aabbcc" << QByteArray("001122aabbcc");
		QTest::newRow("11 digits") << "1:22:33:44:55:66" << QByteArray("012233445566");
		QTest::newRow("blanks") << "00 11 22 33 44 55" << QByteArray("001122334455");
	}

	void powerOn()
	{
		QFETCH(QString, macAddress);
		QFETCH(QByteArray, bytes);

		const auto result = m_cli.run({QStringLiteral("power"), QStringLiteral("on"), macAddress, QStringLiteral("extra")},
									  {}, m_sender->launcher());
		QVERIFY2(result.exitCode == 0, result.error.constData());
		QCOMPARE(result.output, QByteArray("[OK]\n"));

		// the limited broadcast first, then the bridge's subnet broadcast; nothing else
		const auto packet = packetHex(bytes);
		QCOMPARE(packet.size(), 204);
		const auto subnetBroadcast = m_bridge->hostAddress().section(QLatin1Char('.'), 0, 2) + QStringLiteral(".255");
		const QList<QByteArray> expected{"255.255.255.255 " + packet, subnetBroadcast.toUtf8() + ' ' + packet};
		QList<QByteArray> received;
		QVERIFY(QTest::qWaitFor([&]() {
			m_listenerOutput += m_listener.readAllStandardOutput();
			received = m_listenerOutput.split('\n');
			received.removeAll({});
			return received.size() >= expected.size();
		}, ListenerTimeout));
		QCOMPARE(received, expected);
		m_listenerOutput.clear();
	}

	void invalidMacAddress_data()
	{
		QTest::addColumn<QString>("macAddress");

		QTest::newRow("10 digits") << "00:11:22:33:44";
		QTest::newRow("13 digits") << "00:11:22:33:44:55:6";
		QTest::newRow("no digit") << "xx:yy";
	}

	void invalidMacAddress()
	{
		QFETCH(QString, macAddress);

		const auto result = m_cli.run({QStringLiteral("power"), QStringLiteral("on"), macAddress}, {}, m_sender->launcher());
		QVERIFY(result.exitCode != 0);
		QCOMPARE(result.error, QByteArray("[ERROR] Invalid MAC address specified!\n"));
		QCOMPARE(result.output, QByteArray("[FAIL]\n"));

		// a valid packet after it shows that nothing came before
		QVERIFY(m_cli.run({QStringLiteral("power"), QStringLiteral("on"), QStringLiteral("02:00:00:00:00:01")}, {},
						  m_sender->launcher()).exitCode == 0);
		QVERIFY(QTest::qWaitFor([&]() {
			m_listenerOutput += m_listener.readAllStandardOutput();
			return m_listenerOutput.count('\n') >= 2;
		}, ListenerTimeout));
		QVERIFY(m_listenerOutput.startsWith("255.255.255.255 " + packetHex("020000000001")));
		m_listenerOutput.clear();
	}

	void commandLine_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QByteArray>("output");
		QTest::addColumn<QByteArray>("error");
		QTest::addColumn<bool>("succeeds");

		const QByteArray notEnough("[ERROR] Not enough arguments given - use \"power help\" for more information\n");
		QTest::newRow("help on") << QStringList{QStringLiteral("help"), QStringLiteral("on")}
								 << QByteArray("\npower on <MAC ADDRESS>\n\nThis command broadcasts a Wake-on-LAN (WOL) packet "
											   "to the network in order to power on the computer with the given MAC address.\n\n\n")
								 << QByteArray() << true;
		QTest::newRow("help ON") << QStringList{QStringLiteral("help"), QStringLiteral("ON")} << QByteArray()
								 << QByteArray("[ERROR] Invalid command given\n") << false;
		QTest::newRow("help off") << QStringList{QStringLiteral("help"), QStringLiteral("off")} << QByteArray()
								  << QByteArray("[ERROR] Invalid command given\n") << false;
		QTest::newRow("help alone") << QStringList{QStringLiteral("help")} << QByteArray()
									<< QByteArray("[ERROR] Invalid command given\n") << false;
		QTest::newRow("on without address") << QStringList{QStringLiteral("on")} << QByteArray() << notEnough << false;
	}

	void commandLine()
	{
		QFETCH(QStringList, arguments);
		QFETCH(QByteArray, output);
		QFETCH(QByteArray, error);
		QFETCH(bool, succeeds);

		const auto result = m_cli.run(QStringList{QStringLiteral("power")} + arguments);
		QCOMPARE(result.exitCode == 0, succeeds);
		QVERIFY2(result.error.startsWith(error), result.error.constData());
		// an invalid command lists the module's commands after the error, and never the usage
		if (succeeds)
		{
			QCOMPARE(result.output, output);
		}
		else
		{
			QVERIFY(result.output.contains("power on <MAC ADDRESS>") == false);
		}
	}

private:
	CliSandbox m_cli{{QStringLiteral("linux-platform"), QStringLiteral("powerswitch")}};
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_sender;
	std::unique_ptr<StudentRig::Student> m_receiver;
	QProcess m_listener;
	QByteArray m_listenerOutput;

};


QTEST_GUILESS_MAIN(tst_PowerCommand)

#include "tst_PowerCommand.moc"
