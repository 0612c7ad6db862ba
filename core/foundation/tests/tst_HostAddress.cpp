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
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("port");

		QTest::newRow("host name") << QStringLiteral("pc01") << QStringLiteral("pc01") << -1;
		QTest::newRow("host name and port") << QStringLiteral("pc01:11101") << QStringLiteral("pc01") << 11101;
		QTest::newRow("IPv4 and port") << QStringLiteral("10.1.2.3:5900") << QStringLiteral("10.1.2.3") << 5900;
		QTest::newRow("IPv6 and port") << QStringLiteral("fe80::1:2:11100") << QStringLiteral("fe80::1:2") << 11100;
		QTest::newRow("bracketed IPv6 and port") << QStringLiteral("[fe80::1]:11100") << QStringLiteral("fe80::1") << 11100;
		QTest::newRow("bare IPv6 loopback") << QStringLiteral("::1") << QStringLiteral("::1") << -1;
		QTest::newRow("bare IPv6") << QStringLiteral("2001:db8::8a2e:370:7334") << QStringLiteral("2001:db8::8a2e:370:7334")
								   << -1;
		QTest::newRow("IPv4-mapped IPv6") << QStringLiteral("::ffff:10.0.0.1") << QStringLiteral("::ffff:10.0.0.1") << -1;
	}

	void parseHostAndPort()
	{
		QFETCH(QString, text);
		QFETCH(QString, host);
		QFETCH(int, port);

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
