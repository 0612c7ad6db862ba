// Host address classification, conversions without look-ups, locality and host:port texts.
#include <QTest>

#include "HostAddress.h"

class tst_HostAddress : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void determineType_data()
	{
		QTest::addColumn<QString>("address");
		QTest::addColumn<HostAddress::Type>("type");

		QTest::newRow("empty") << QString() << HostAddress::Type::Invalid;
		QTest::newRow("IPv4") << QStringLiteral("192.168.1.20") << HostAddress::Type::IpAddress;
		QTest::newRow("IPv6") << QStringLiteral("fe80::1") << HostAddress::Type::IpAddress;
		QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << HostAddress::Type::IpAddress;
		QTest::newRow("host name") << QStringLiteral("pc01") << HostAddress::Type::HostName;
		QTest::newRow("FQDN") << QStringLiteral("pc01.school.example") << HostAddress::Type::FullyQualifiedDomainName;
		QTest::newRow("leading dot") << QStringLiteral(".pc01") << HostAddress::Type::FullyQualifiedDomainName;
		QTest::newRow("trailing dot") << QStringLiteral("pc01.") << HostAddress::Type::FullyQualifiedDomainName;
	}

	void determineType()
	{
		QFETCH(QString, address);
		QFETCH(HostAddress::Type, type);

		QCOMPARE(HostAddress(address).type(), type);
		QCOMPARE(HostAddress::determineType(address), type);
	}

	void convertWithoutLookup_data()
	{
		QTest::addColumn<QString>("address");
		QTest::addColumn<HostAddress::Type>("target");
		QTest::addColumn<QString>("expected");

		QTest::newRow("own type") << QStringLiteral("10.0.0.1") << HostAddress::Type::IpAddress << QStringLiteral("10.0.0.1");
		QTest::newRow("FQDN to host name") << QStringLiteral("pc01.school.example") << HostAddress::Type::HostName
										   << QStringLiteral("pc01");
		QTest::newRow("leading dot to host name") << QStringLiteral(".example") << HostAddress::Type::HostName << QString();
		QTest::newRow("to invalid") << QStringLiteral("pc01") << HostAddress::Type::Invalid << QString();
	}

	void convertWithoutLookup()
	{
		QFETCH(QString, address);
		QFETCH(HostAddress::Type, target);
		QFETCH(QString, expected);

		QCOMPARE(HostAddress(address).convert(target), expected);
	}

	void unresolvableNames()
	{
		// the reserved .invalid domain never resolves
		const QString name = QStringLiteral("no-such-host-talvo.invalid");
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not lookup IP address of host")));
		QCOMPARE(HostAddress(name).tryConvert(HostAddress::Type::IpAddress), name);

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not lookup IP address of host")));
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^empty address")));
		QCOMPARE(HostAddress::toFQDN(HostAddress::Type::HostName, QStringLiteral("no-such-host-talvo")),
				 QStringLiteral("no-such-host-talvo"));
	}

	void isLocalHost_data()
	{
		QTest::addColumn<QString>("address");
		QTest::addColumn<bool>("local");

		QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << true;
		QTest::newRow("other loopback") << QStringLiteral("127.0.0.2") << true;
		QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << true;
		QTest::newRow("localhost") << QStringLiteral("localhost") << true;
		QTest::newRow("empty") << QString() << false;
		QTest::newRow("documentation address") << QStringLiteral("192.0.2.1") << false;
		QTest::newRow("unresolvable name") << QStringLiteral("no-such-host-talvo.invalid") << false;
	}

	void isLocalHost()
	{
		QFETCH(QString, address);
		QFETCH(bool, local);

		QCOMPARE(HostAddress(address).isLocalHost(), local);
	}

	void parseHostAndPort_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("port");

		QTest::newRow("host name") << QStringLiteral("pc01") << true << QStringLiteral("pc01") << -1;
		QTest::newRow("host name and port") << QStringLiteral("pc01:11101") << true << QStringLiteral("pc01") << 11101;
		QTest::newRow("name in upper case") << QStringLiteral("PC01.School:5900") << true << QStringLiteral("pc01.school") << 5900;
		QTest::newRow("lowest port") << QStringLiteral("pc01:1") << true << QStringLiteral("pc01") << 1;
		QTest::newRow("highest port") << QStringLiteral("pc01:65535") << true << QStringLiteral("pc01") << 65535;
		QTest::newRow("IPv4") << QStringLiteral("10.1.2.3") << true << QStringLiteral("10.1.2.3") << -1;
		QTest::newRow("IPv4 and port") << QStringLiteral("10.1.2.3:5900") << true << QStringLiteral("10.1.2.3") << 5900;
		QTest::newRow("IPv6 and port") << QStringLiteral("fe80::1:2:11100") << true << QStringLiteral("fe80::1:2") << 11100;
		QTest::newRow("IPv6 with short last group stays whole") << QStringLiteral("fe80::1:123") << true
																 << QStringLiteral("fe80::1:123") << -1;
		QTest::newRow("bracketed IPv6") << QStringLiteral("[fe80::1]") << true << QStringLiteral("fe80::1") << -1;
		QTest::newRow("bracketed IPv6 and port") << QStringLiteral("[fe80::1]:11100") << true << QStringLiteral("fe80::1") << 11100;
		QTest::newRow("bare IPv6 loopback") << QStringLiteral("::1") << true << QStringLiteral("::1") << -1;
		QTest::newRow("bare IPv6") << QStringLiteral("2001:db8::8a2e:370:7334") << true
								   << QStringLiteral("2001:db8::8a2e:370:7334") << -1;
		QTest::newRow("IPv4-mapped IPv6") << QStringLiteral("::ffff:10.0.0.1") << true << QStringLiteral("::ffff:10.0.0.1") << -1;
		QTest::newRow("IPv4-mapped IPv6 upper case") << QStringLiteral("::FFFF:10.0.0.1") << true
													 << QStringLiteral("::ffff:10.0.0.1") << -1;
		QTest::newRow("IPv4-mapped IPv6 and port") << QStringLiteral("::ffff:10.0.0.1:5900") << true
												   << QStringLiteral("::ffff:10.0.0.1") << 5900;
		QTest::newRow("bracketed IPv4-mapped IPv6 and port") << QStringLiteral("[::ffff:10.0.0.1]:5902") << true
															 << QStringLiteral("::ffff:10.0.0.1") << 5902;

		QTest::newRow("empty") << QString() << false << QString() << -1;
		QTest::newRow("port 0") << QStringLiteral("pc01:0") << false << QString() << -1;
		QTest::newRow("port 65536") << QStringLiteral("pc01:65536") << false << QString() << -1;
		QTest::newRow("port 99999") << QStringLiteral("pc01:99999") << false << QString() << -1;
		QTest::newRow("six-digit port") << QStringLiteral("pc01:105900") << false << QString() << -1;
		QTest::newRow("negative port") << QStringLiteral("pc01:-5") << false << QString() << -1;
		QTest::newRow("port with sign") << QStringLiteral("pc01:+5900") << false << QString() << -1;
		QTest::newRow("port not a number") << QStringLiteral("pc01:vnc") << false << QString() << -1;
		QTest::newRow("colon without port") << QStringLiteral("host:") << false << QString() << -1;
		QTest::newRow("port without host") << QStringLiteral(":5900") << false << QString() << -1;
		QTest::newRow("IPv6 and port 99999") << QStringLiteral("fe80::1:2:99999") << false << QString() << -1;
		QTest::newRow("unclosed bracket") << QStringLiteral("[::1") << false << QString() << -1;
		QTest::newRow("bracket and colon without port") << QStringLiteral("[::1]:") << false << QString() << -1;
		QTest::newRow("text after bracket") << QStringLiteral("[::1]5900") << false << QString() << -1;
		QTest::newRow("bracketed port 0") << QStringLiteral("[::1]:0") << false << QString() << -1;
		QTest::newRow("host name in brackets") << QStringLiteral("[pc01]:5900") << false << QString() << -1;
		QTest::newRow("user in front of host") << QStringLiteral("admin@pc01:5900") << false << QString() << -1;
		QTest::newRow("path behind host") << QStringLiteral("pc01/x") << false << QString() << -1;
		QTest::newRow("mapped IPv4 with letters for dots") << QStringLiteral("::ffff:10x0x0x5") << false << QString() << -1;
		QTest::newRow("mapped IPv4 with three parts") << QStringLiteral("::ffff:10.0.0") << false << QString() << -1;
		QTest::newRow("mapped IPv4 part above 255") << QStringLiteral("::ffff:10.0.0.256") << false << QString() << -1;
		QTest::newRow("mapped IPv4 with five f") << QStringLiteral("::fffff:10.0.0.5") << false << QString() << -1;
		QTest::newRow("mapped IPv4 and port 99999") << QStringLiteral("::ffff:10.0.0.5:99999") << false << QString() << -1;
	}

	void parseHostAndPort()
	{
		QFETCH(QString, text);
		QFETCH(bool, accepted);
		QFETCH(QString, host);
		QFETCH(int, port);

		QString parsedHost = QStringLiteral("unchanged");
		int parsedPort = -2;
		QCOMPARE(HostAddress::parseHostAndPort(text, &parsedHost, &parsedPort), accepted);
		QCOMPARE(parsedHost, accepted ? host : QStringLiteral("unchanged"));
		QCOMPARE(parsedPort, accepted ? port : -2);

		QCOMPARE(HostAddress::parseHost(text), host);
		QCOMPARE(HostAddress::parsePortNumber(text), port);
	}

	void localFQDNIsCached()
	{
		const auto first = HostAddress::localFQDN();
		QVERIFY(first.isEmpty() == false);
		QCOMPARE(HostAddress::localFQDN(), first);
	}

};

QTEST_GUILESS_MAIN(tst_HostAddress)
#include "tst_HostAddress.moc"
