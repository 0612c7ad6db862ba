// talvo-cli's module "power": "power on" sends its magic packets from a student's namespace, whose only link is
// the rig's bridge, to a listener on UDP port 9 in another student's namespace, so no broadcast leaves the rig.
#include <QTest>

#include "CliSandbox.h"
#include "StudentNamespace.h"
#include "WakeOnLanListener.h"

class tst_PowerCommand : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_cli.isValid());
		const auto result = m_rig.setUp();
		if (result == WakeOnLanRig::Result::Skipped)
		{
			QSKIP(qPrintable(m_rig.error()));
		}
		QVERIFY2(result == WakeOnLanRig::Result::Ready, qPrintable(m_rig.error()));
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
									  {}, m_rig.sender().launcher());
		QVERIFY2(result.exitCode == 0, result.error.constData());
		QCOMPARE(result.output, QByteArray("[OK]\n"));

		// the limited broadcast first, then the bridge's subnet broadcast; nothing else
		QCOMPARE(WakeOnLanListener::packetHex(bytes).size(), 204);
		const auto expected = m_rig.datagrams(bytes);
		QCOMPARE(m_rig.listener().takeDatagrams(int(expected.size())), expected);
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

		const auto result = m_cli.run({QStringLiteral("power"), QStringLiteral("on"), macAddress}, {}, m_rig.sender().launcher());
		QVERIFY(result.exitCode != 0);
		QCOMPARE(result.error, QByteArray("[ERROR] Invalid MAC address specified!\n"));
		QCOMPARE(result.output, QByteArray("[FAIL]\n"));

		// a valid packet after it shows that nothing came before
		QVERIFY(m_cli.run({QStringLiteral("power"), QStringLiteral("on"), QStringLiteral("02:00:00:00:00:01")}, {},
						  m_rig.sender().launcher()).exitCode == 0);
		const auto received = m_rig.listener().takeDatagrams(2);
		QVERIFY(received.isEmpty() == false);
		QCOMPARE(received.first(), "255.255.255.255 " + WakeOnLanListener::packetHex("020000000001"));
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
		QTest::newRow("help alone") << QStringList{QStringLiteral("help")}
									<< QByteArray("Available commands:\n    on - Power on a computer via Wake-on-LAN (WOL)\n")
									<< QByteArray() << true;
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
	WakeOnLanRig m_rig;

};


QTEST_GUILESS_MAIN(tst_PowerCommand)

#include "tst_PowerCommand.moc"
