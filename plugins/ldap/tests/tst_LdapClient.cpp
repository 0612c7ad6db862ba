// The LDAP client against a real slapd: binds, TLS and certificate checks, searches, referrals, size limits,
// broken and vanished servers; and the filter and DN helpers.
#include <QElapsedTimer>
#include <QTest>

#include "ConfigurationObject.h"
#include "LdapClient.h"
#include "LdapConfiguration.h"
#include "LdapTestServer.h"
#include "MessageRecorder.h"
#include "OutputCapture.h"
#include "SandboxedTestMain.h"
#include "TalvoCore.h"
#include "ldapcore/LdapCore.h"

using namespace LdapTest;

namespace {

constexpr int ShortQueryTimeout = 1000;
// what a loaded machine may add to a bounded wait; far below any TCP time-out
constexpr int SchedulingMargin = 2000;

const QString People = QStringLiteral("ou=People,dc=talvo,dc=test");
const QString PersonFilter = QStringLiteral("(objectClass=inetOrgPerson)");
const QString AliceDn = QStringLiteral("uid=alice,ou=People,dc=talvo,dc=test");

enum class CaFile {
	None,
	Matching,
	Unrelated
};

// in the order slapd returns them
const QStringList DirectPeople{
	QStringLiteral("uid=bob,ou=People,dc=talvo,dc=test"), QStringLiteral("uid=anna,ou=People,dc=talvo,dc=test"), AliceDn,
	QStringLiteral("uid=carol,ou=People,dc=talvo,dc=test"), QStringLiteral("uid=x*()\\5Cy,ou=People,dc=talvo,dc=test")};

}

Q_DECLARE_METATYPE(LdapClient::ConnectionState)
Q_DECLARE_METATYPE(CaFile)


class tst_LdapClient : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty())
		{
			QSKIP("slapd, slapadd and openssl are needed");
		}
		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
		m_slapd = std::make_unique<Slapd>(m_certificates);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
	}

	void init()
	{
		m_object = std::make_unique<Configuration::Object>();
		m_configuration = std::make_unique<LdapConfiguration>(m_object.get());
		m_configuration->setServerHost(QStringLiteral("127.0.0.1"));
		m_configuration->setServerPort(m_slapd->port());
		m_configuration->setBaseDn(BaseDn);
	}

	void cleanup()
	{
		m_configuration.reset();
		m_object.reset();
	}

	void buildFilter_data()
	{
		QTest::addColumn<QString>("attribute");
		QTest::addColumn<QString>("value");
		QTest::addColumn<QString>("extraFilter");
		QTest::addColumn<QString>("filter");

		const auto person = QStringLiteral("(objectClass=person)");
		QTest::newRow("value escaped") << "uid" << "a*b" << QString() << "(uid=a\\2ab)";
		QTest::newRow("presence with extra filter") << "uid" << QString() << person << "(&(uid=*)(objectClass=person))";
		QTest::newRow("value with extra filter") << "uid" << "alice" << person << "(&(uid=alice)(objectClass=person))";
		QTest::newRow("no attribute: extra filter alone") << QString() << "alice" << person << person;
		QTest::newRow("no attribute, no extra filter") << QString() << "alice" << QString() << QString();
		QTest::newRow("all empty") << QString() << QString() << QString() << QString();
		QTest::newRow("injection attempt stays a value") << "uid" << "*)(uid=*" << QString() << "(uid=\\2a\\29\\28uid=\\2a)";
	}

	void buildFilter()
	{
		QFETCH(QString, attribute);
		QFETCH(QString, value);
		QFETCH(QString, extraFilter);
		QFETCH(QString, filter);

		QCOMPARE(LdapClient::buildFilter(attribute, value, extraFilter), filter);
	}

	// Where asterisks are wildcards, everything else that is special in a filter stays escaped.
	void wildcardFilter_data()
	{
		QTest::addColumn<QString>("value");
		QTest::addColumn<QString>("filter");

		QTest::newRow("prefix") << "te*" << "(uid=te*)";
		QTest::newRow("asterisk alone is presence") << "*" << "(uid=*)";
		QTest::newRow("inner and outer") << "*a*b*" << "(uid=*a*b*)";
		QTest::newRow("a run of asterisks is one") << "a**b" << "(uid=a*b)";
		QTest::newRow("parentheses stay values") << "(" << "(uid=\\28)";
		QTest::newRow("injection attempt stays a value") << "*)(uid=*" << "(uid=*\\29\\28uid=*)";
		QTest::newRow("backslash and NUL") << QStringLiteral("a\\b") + QChar(0) + QStringLiteral("*") << "(uid=a\\5cb\\00*)";
	}

	void wildcardFilter()
	{
		QFETCH(QString, value);
		QFETCH(QString, filter);

		QCOMPARE(LdapClient::buildFilter(QStringLiteral("uid"), value, {}, LdapClient::ValueMatch::Wildcards), filter);
	}

	void escapedFilterValue_data()
	{
		QTest::addColumn<QString>("value");
		QTest::addColumn<QString>("escaped");

		QTest::newRow("plain") << "alice" << "alice";
		QTest::newRow("backslash and parenthesis, not escaped twice") << "\\(" << "\\5c\\28";
		QTest::newRow("all special characters") << "*()\\" << "\\2a\\28\\29\\5c";
		QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "a\\00b";
		QTest::newRow("escape sequence in the value") << "\\2a" << "\\5c2a";
		QTest::newRow("empty") << QString() << QString();
	}

	void escapedFilterValue()
	{
		QFETCH(QString, value);
		QFETCH(QString, escaped);

		QCOMPARE(LdapClient::escapedFilterValue(value), escaped);
	}

	void dnHelpers_data()
	{
		QTest::addColumn<QString>("dn");
		QTest::addColumn<QString>("baseDn");
		QTest::addColumn<QStringList>("rdns");
		QTest::addColumn<QString>("parent");
		QTest::addColumn<QString>("relative");

		QTest::newRow("escaped comma") << "cn=Doe\\, John,ou=People,o=School" << "o=School"
									   << QStringList{"cn=Doe\\, John", "ou=People", "o=School"} << "ou=People,o=School"
									   << "cn=Doe\\, John,ou=People";
		QTest::newRow("single RDN") << "o=School" << "o=school" << QStringList{"o=School"} << QString() << QString();
		QTest::newRow("letter case of the DN kept") << "CN=PC1,OU=Lab,O=School" << "o=school"
													<< QStringList{"CN=PC1", "OU=Lab", "O=School"} << "OU=Lab,O=School"
													<< "CN=PC1,OU=Lab";
		QTest::newRow("outside the base DN") << "ou=A,o=Other" << "o=School" << QStringList{"ou=A", "o=Other"} << "o=Other"
											 << "ou=A,o=Other";
		QTest::newRow("base DN as suffix of an RDN value") << "ou=A,xo=School" << "o=School"
														   << QStringList{"ou=A", "xo=School"} << "xo=School" << "ou=A,xo=School";
		QTest::newRow("empty DN") << QString() << "o=School" << QStringList{QString()} << QString() << QString();
	}

	void dnHelpers()
	{
		QFETCH(QString, dn);
		QFETCH(QString, baseDn);
		QFETCH(QStringList, rdns);
		QFETCH(QString, parent);
		QFETCH(QString, relative);

		QCOMPARE(LdapClient::splitDn(dn), rdns);
		QCOMPARE(LdapClient::parentDnOf(dn), parent);
		QCOMPARE(LdapClient::relativeDn(dn, baseDn), relative);
		QCOMPARE(LdapClient::relativeDns({dn, dn}, baseDn), QStringList({relative, relative}));
		if (relative.isEmpty() == false && relative != dn)
		{
			QCOMPARE(LdapClient::absoluteDn(relative, baseDn), relative + QLatin1Char(',') + baseDn);
		}
	}

	void treeHelpers()
	{
		QCOMPARE(LdapClient::subtreeDn(QStringLiteral("ou=Users"), QString()), QString());
		QCOMPARE(LdapClient::subtreeDn(QString(), QStringLiteral("o=School")), QStringLiteral("o=School"));
		QCOMPARE(LdapClient::subtreeDn(QStringLiteral("ou=Users"), QStringLiteral("o=School")),
				 QStringLiteral("ou=Users,o=School"));
		QCOMPARE(LdapClient::absoluteDn(QString(), QStringLiteral("o=School")), QStringLiteral("o=School"));
		QCOMPARE(LdapClient::relativeDns({}, QStringLiteral("o=School")), QStringList());
	}

	void urlServer_data()
	{
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("port");
		QTest::addColumn<int>("security");
		QTest::addColumn<QString>("bindDn");
		QTest::addColumn<QByteArray>("password");

		QTest::newRow("ldap without port") << "ldap://dir.talvo.test" << "dir.talvo.test" << 389 << int(LdapCore::Server::None)
										   << QString() << QByteArray();
		QTest::newRow("ldaps without port") << "ldaps://dir.talvo.test" << "dir.talvo.test" << 636
											<< int(LdapCore::Server::SSL) << QString() << QByteArray();
		QTest::newRow("ldaps with port") << "ldaps://127.0.0.1:10636" << "127.0.0.1" << 10636 << int(LdapCore::Server::SSL)
										 << QString() << QByteArray();
		QTest::newRow("credentials") << "ldap://cn=admin,dc=talvo,dc=test:s%40cret@127.0.0.1:3890" << "127.0.0.1" << 3890
									 << int(LdapCore::Server::None) << "cn=admin,dc=talvo,dc=test" << QByteArray("s@cret");
	}

	void urlServer()
	{
		QFETCH(QString, url);
		QFETCH(QString, host);
		QFETCH(int, port);
		QFETCH(int, security);
		QFETCH(QString, bindDn);
		QFETCH(QByteArray, password);

		LdapCore::Server server;
		server.setUrl(QUrl(url, QUrl::StrictMode));
		QCOMPARE(server.host(), host);
		QCOMPARE(server.port(), port);
		QCOMPARE(int(server.security()), security);
		QCOMPARE(server.bindDn(), bindDn);
		QCOMPARE(server.password().toByteArray(), password);
		QCOMPARE(server.auth(), bindDn.isEmpty() ? LdapCore::Server::Anonymous : LdapCore::Server::Simple);
	}

	void security_data()
	{
		QTest::addColumn<int>("security");
		QTest::addColumn<int>("verifyMode");
		QTest::addColumn<CaFile>("caFile");
		QTest::addColumn<LdapClient::ConnectionState>("state");

		using State = LdapClient::ConnectionState;
		QTest::newRow("plain") << 0 << 0 << CaFile::None << State::Bound;
		QTest::newRow("StartTLS, the run's CA") << 1 << 2 << CaFile::Matching << State::Bound;
		QTest::newRow("ldaps, the run's CA") << 2 << 2 << CaFile::Matching << State::Bound;
		QTest::newRow("StartTLS, another CA") << 1 << 2 << CaFile::Unrelated << State::NotConnected;
		QTest::newRow("ldaps, another CA") << 2 << 2 << CaFile::Unrelated << State::NotConnected;
		QTest::newRow("StartTLS, library default") << 1 << 0 << CaFile::Matching << State::NotConnected;
		QTest::newRow("ldaps, library default") << 2 << 0 << CaFile::Matching << State::NotConnected;
		QTest::newRow("StartTLS, never check") << 1 << 1 << CaFile::Unrelated << State::Bound;
		QTest::newRow("ldaps, never check") << 2 << 1 << CaFile::Unrelated << State::Bound;
	}

	void security()
	{
		QFETCH(int, security);
		QFETCH(int, verifyMode);
		QFETCH(CaFile, caFile);
		QFETCH(LdapClient::ConnectionState, state);

		m_configuration->setConnectionSecurity(security);
		m_configuration->setServerPort(security == 2 ? m_slapd->sslPort() : m_slapd->port());
		m_configuration->setTlsVerifyMode(verifyMode);
		m_configuration->setTlsCACertificateFile(caFile == CaFile::Matching	   ? m_certificates.caFile()
												 : caFile == CaFile::Unrelated ? m_certificates.otherCaFile()
																			   : QString());
		m_configuration->setUseBindCredentials(true);
		m_configuration->setBindDn(RootDn);
		m_configuration->setBindPassword(Configuration::Password::fromPlainText(RootPassword.toUtf8()));

		const auto establishedBefore = m_slapd->log().count("TLS established");

		const MessageRecorder recorder;
		LdapClient client(*m_configuration);
		QCOMPARE(client.connectionState(), state);
		QCOMPARE(recorder.contains(QtWarningMsg, QStringLiteral("LDAP connect failed:")), state == LdapClient::ConnectionState::NotConnected);
		QCOMPARE(recorder.contains(QtWarningMsg, QStringLiteral("without TLS")), security == 0);
		QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("LDAP bind failed:")) == false);

		const auto dns = client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base);
		if (state == LdapClient::ConnectionState::Bound)
		{
			QCOMPARE(dns, QStringList{AliceDn});
			QCOMPARE(client.lastQueryFailed(), false);
			// the bind really went through an encrypted connection
			QCOMPARE(m_slapd->log().count("TLS established") > establishedBefore, security != 0);
		}
		else
		{
			QVERIFY(dns.isEmpty());
			QVERIFY(client.lastQueryFailed());
			QVERIFY(client.errorText().isEmpty() == false);
		}

		// the password appears in no log line
		for (const auto& message : recorder.allTexts())
		{
			QVERIFY2(message.contains(RootPassword) == false, qPrintable(message));
		}
	}

	void bindCredentials_data()
	{
		QTest::addColumn<QString>("encryptedPassword");
		QTest::addColumn<LdapClient::ConnectionState>("state");
		QTest::addColumn<QString>("warning");
		QTest::addColumn<QString>("critical");

		using State = LdapClient::ConnectionState;
		const auto encrypt = [](const QString& text) { return Configuration::Password::fromPlainText(text.toUtf8()).encrypted(); };
		QTest::newRow("right password") << encrypt(RootPassword) << State::Bound << QString() << QString();
		QTest::newRow("wrong password") << encrypt(QStringLiteral("not-the-password")) << State::Connected
										<< "LDAP bind failed:" << QString();
		QTest::newRow("password that does not decrypt") << QStringLiteral("00ff00ff") << State::Connected << QString()
														<< "LDAP bind failed: no usable bind password";
		QTest::newRow("empty password") << encrypt(QString()) << State::Connected << QString()
										<< "LDAP bind failed: no usable bind password";
	}

	void bindCredentials()
	{
		QFETCH(QString, encryptedPassword);
		QFETCH(LdapClient::ConnectionState, state);
		QFETCH(QString, warning);
		QFETCH(QString, critical);

		m_configuration->setConnectionSecurity(1);
		m_configuration->setTlsVerifyMode(2);
		m_configuration->setTlsCACertificateFile(m_certificates.caFile());
		m_configuration->setUseBindCredentials(true);
		m_configuration->setBindDn(RootDn);
		m_configuration->setBindPassword(Configuration::Password::fromEncrypted(encryptedPassword));

		const auto bindsBefore = m_slapd->log().count("BIND dn=\"cn=admin,dc=talvo,dc=test\"");

		const MessageRecorder recorder;
		LdapClient client(*m_configuration);
		QCOMPARE(client.connectionState(), state);
		if (warning.isEmpty() == false)
		{
			QVERIFY2(recorder.contains(QtWarningMsg, warning), qPrintable(recorder.allTexts().join('\n')));
		}
		if (critical.isEmpty() == false)
		{
			QVERIFY2(recorder.contains(QtCriticalMsg, critical), qPrintable(recorder.allTexts().join('\n')));
			// no bind with the DN and an empty password went to the server
			QCOMPARE(m_slapd->log().count("BIND dn=\"cn=admin,dc=talvo,dc=test\""), bindsBefore);
		}

		QCOMPARE(client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base).isEmpty(),
				 state != LdapClient::ConnectionState::Bound);
	}

	void libraryDebugOutput()
	{
		m_configuration->setConnectionSecurity(1);
		m_configuration->setTlsVerifyMode(2);
		m_configuration->setTlsCACertificateFile(m_certificates.caFile());
		m_configuration->setUseBindCredentials(true);
		m_configuration->setBindDn(RootDn);
		m_configuration->setBindPassword(Configuration::Password::fromPlainText(RootPassword.toUtf8()));

		qputenv(LdapClient::DebugLibraryVariable, "1");
		const MessageRecorder recorder;
		LdapClient::ConnectionState state{};
		const auto output = captureOutput([&]() {
			LdapClient client(*m_configuration);
			state = client.connectionState();
		});
		qunsetenv(LdapClient::DebugLibraryVariable);
		LdapCore::setLibraryDebugLevel(0);

		QCOMPARE(state, LdapClient::ConnectionState::Bound);
		QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("holds the bind password")));
		QVERIFY(output.err.isEmpty() == false);
	}

	void queries_data()
	{
		QTest::addColumn<QString>("dn");
		QTest::addColumn<QString>("filter");
		QTest::addColumn<LdapClient::Scope>("scope");
		QTest::addColumn<QStringList>("dns");

		const auto dave = QStringLiteral("uid=dave,ou=Former,ou=People,dc=talvo,dc=test");
		QTest::newRow("base") << AliceDn << QString() << LdapClient::Scope::Base << QStringList{AliceDn};
		QTest::newRow("one level") << People << PersonFilter << LdapClient::Scope::One << DirectPeople;
		// the referral between the users does not end the search
		QTest::newRow("subtree past the referral") << People << PersonFilter << LdapClient::Scope::Sub
												   << (DirectPeople + QStringList{dave});
		QTest::newRow("escaped value matches literally")
			<< People << LdapClient::buildFilter(QStringLiteral("uid"), QStringLiteral("x*()\\y"), {})
			<< LdapClient::Scope::One << QStringList{DirectPeople.last()};
		QTest::newRow("asterisk is no wildcard")
			<< People << LdapClient::buildFilter(QStringLiteral("uid"), QStringLiteral("a*"), {}) << LdapClient::Scope::Sub
			<< QStringList();
	}

	void queries()
	{
		QFETCH(QString, dn);
		QFETCH(QString, filter);
		QFETCH(LdapClient::Scope, scope);
		QFETCH(QStringList, dns);

		const MessageRecorder recorder;
		LdapClient client(*m_configuration);
		QCOMPARE(client.connectionState(), LdapClient::ConnectionState::Bound);

		QCOMPARE(client.queryDistinguishedNames(dn, filter, scope), dns);
		QCOMPARE(client.lastQueryFailed(), false);
		QCOMPARE(recorder.texts(QtWarningMsg), QStringList());
	}

	void attributeQueries()
	{
		m_configuration->setNamingContextAttribute(QStringLiteral("namingContexts"));
		m_configuration->setQueryNamingContext(true);
		m_configuration->setBaseDn(QString());
		LdapClient client(*m_configuration);

		QCOMPARE(client.fetchNamingContexts(), QStringList{BaseDn});
		QCOMPARE(client.baseDn(), BaseDn);
		QCOMPARE(client.baseDnEntries(), QStringList{BaseDn});
		// slapd has no such attribute: an empty answer, no failure
		QCOMPARE(client.fetchNamingContexts(QStringLiteral("defaultNamingContext")), QStringList());
		QCOMPARE(client.lastQueryFailed(), false);

		QCOMPARE(client.queryAttributeValues(QStringLiteral("uid=anna,ou=People,dc=talvo,dc=test"), QStringLiteral("OU"),
											 {}, LdapClient::Scope::Base),
				 QStringList({QStringLiteral("teachers"), QStringLiteral("staff")}));

		{
			const MessageRecorder recorder;
			QVERIFY(client.queryAttributeValues({}, QStringLiteral("cn"), {}, LdapClient::Scope::Base).isEmpty());
			QCOMPARE(recorder.texts(QtCriticalMsg), QStringList{QStringLiteral("DN is empty!")});
			QVERIFY(client.lastQueryFailed());
		}

		const auto objects = client.queryObjects(People, {QStringLiteral("UID"), QStringLiteral("sn"), QStringLiteral("mail")},
												 PersonFilter, LdapClient::Scope::One);
		QCOMPARE(objects.keys(), [] { auto sorted = DirectPeople; sorted.sort(); return sorted; }());
		// the server's letter case; attributes no entry has leave no key
		QCOMPARE(objects.value(AliceDn).keys(), QStringList({QStringLiteral("sn"), QStringLiteral("uid")}));
		QCOMPARE(objects.value(AliceDn).value(QStringLiteral("uid")), QStringList{QStringLiteral("alice")});

		const auto names = client.queryObjectAttributes(AliceDn);
		for (const auto* name : {"cn", "objectClass", "ou", "sn", "uid"})
		{
			QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(' ')));
		}
	}

	void missingBaseObject()
	{
		LdapClient client(*m_configuration);
		const MessageRecorder recorder;
		QCOMPARE(client.queryDistinguishedNames(QStringLiteral("ou=Nowhere,dc=talvo,dc=test"), {}, LdapClient::Scope::Sub),
				 QStringList());
		QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("No such object")));
		// the server answered: no failed search, no second attempt
		QCOMPARE(recorder.count(QtWarningMsg, QStringLiteral("LDAP search failed")), 0);
		QCOMPARE(client.lastQueryFailed(), false);
		QCOMPARE(client.connectionState(), LdapClient::ConnectionState::Bound);
	}

	void sizeLimit()
	{
		Slapd limited(m_certificates, SlapdOptions{3});
		QVERIFY2(limited.start(), limited.error().constData());
		m_configuration->setServerPort(limited.port());

		LdapClient client(*m_configuration);
		const MessageRecorder recorder;
		const auto dns = client.queryDistinguishedNames(People, PersonFilter, LdapClient::Scope::Sub);
		QCOMPARE(dns.size(), 3);
		QCOMPARE(dns, DirectPeople.mid(0, 3));
		QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("Size limit exceeded")));
		QCOMPARE(recorder.count(QtWarningMsg, QStringLiteral("LDAP search failed")), 0);
	}

	void silentServer_data()
	{
		QTest::addColumn<int>("security");
		QTest::addColumn<LdapClient::ConnectionState>("state");

		QTest::newRow("plain: the bind is not answered") << 0 << LdapClient::ConnectionState::Connected;
		QTest::newRow("StartTLS is not answered") << 1 << LdapClient::ConnectionState::NotConnected;
		QTest::newRow("the TLS handshake is not answered") << 2 << LdapClient::ConnectionState::NotConnected;
	}

	void silentServer()
	{
		QFETCH(int, security);
		QFETCH(LdapClient::ConnectionState, state);

		SilentServer silent;
		QVERIFY(silent.listen());
		m_configuration->setServerPort(silent.port());
		m_configuration->setConnectionSecurity(security);
		m_configuration->setTlsVerifyMode(1);
		m_configuration->setQueryTimeout(ShortQueryTimeout);

		QElapsedTimer timer;
		timer.start();
		LdapClient client(*m_configuration);
		QVERIFY2(timer.elapsed() < ShortQueryTimeout + SchedulingMargin, qPrintable(QString::number(timer.elapsed())));
		QCOMPARE(client.connectionState(), state);

		timer.restart();
		QVERIFY(client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base).isEmpty());
		QVERIFY2(timer.elapsed() < ShortQueryTimeout + SchedulingMargin, qPrintable(QString::number(timer.elapsed())));
		QVERIFY(client.lastQueryFailed());

		timer.restart();
		QVERIFY(client.fetchNamingContexts().isEmpty());
		QVERIFY2(timer.elapsed() < ShortQueryTimeout + SchedulingMargin, qPrintable(QString::number(timer.elapsed())));
	}

	void garbageServer()
	{
		GarbageServer garbage;
		QVERIFY(garbage.isListening());
		m_configuration->setServerPort(garbage.port());
		m_configuration->setQueryTimeout(ShortQueryTimeout);

		const MessageRecorder recorder;
		LdapClient client(*m_configuration);
		QVERIFY(client.connectionState() != LdapClient::ConnectionState::Bound);
		QVERIFY(client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base).isEmpty());
		QVERIFY(client.lastQueryFailed());
		QVERIFY(recorder.contains(QtCriticalMsg, QStringLiteral("not bound to server!")));
	}

	void serverStopped()
	{
		Slapd slapd(m_certificates);
		QVERIFY2(slapd.start(), slapd.error().constData());
		m_configuration->setServerPort(slapd.port());

		LdapClient client(*m_configuration);
		QCOMPARE(client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base), QStringList{AliceDn});

		slapd.stop();

		const MessageRecorder recorder;
		QVERIFY(client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base).isEmpty());
		QVERIFY(client.lastQueryFailed());
		QCOMPARE(client.connectionState(), LdapClient::ConnectionState::NotConnected);
		QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("LDAP search failed with code")));
		QVERIFY(recorder.contains(QtCriticalMsg, QStringLiteral("not bound to server!")));
	}

private:
	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;
	std::unique_ptr<Configuration::Object> m_object;
	std::unique_ptr<LdapConfiguration> m_configuration;

};


int main(int argc, char* argv[])
{
	// the machine's ldap.conf stays out of the tests
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapClient>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Quiet,
											prepareSandboxedConfigurationKey);
}

#include "tst_LdapClient.moc"
