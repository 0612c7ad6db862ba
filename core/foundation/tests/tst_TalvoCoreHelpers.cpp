// Static helpers of the core object: log prefixes, user names and key names.
#include <QTest>

#include "TalvoCore.h"

class tst_TalvoCoreHelpers : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanupFuncinfo_data()
	{
		QTest::addColumn<QByteArray>("info");
		QTest::addColumn<QByteArray>("name");

		QTest::newRow("member") << QByteArray("void Foo::bar(int)") << QByteArray("Foo::bar");
		QTest::newRow("virtual const") << QByteArray("virtual bool Foo::bar(int) const") << QByteArray("Foo::bar");
		QTest::newRow("free function") << QByteArray("void baz()") << QByteArray("baz");
		QTest::newRow("pointer result") << QByteArray("static QObject* Foo::make(const QString&)")
										<< QByteArray("Foo::make");
		QTest::newRow("template note") << QByteArray("void Foo<T>::run(T) [with T = int]") << QByteArray("Foo::run");
		QTest::newRow("template arguments") << QByteArray("QList<int> Foo::list(QMap<int, QString>)")
											<< QByteArray("Foo::list");
		QTest::newRow("call operator") << QByteArray("auto Foo::operator()(int) const") << QByteArray("Foo::operator()");
		QTest::newRow("less operator") << QByteArray("bool Foo::operator<(const Foo&) const")
									   << QByteArray("Foo::operator<");
		QTest::newRow("less-equal operator") << QByteArray("bool Foo::operator<=(const Foo&) const")
											 << QByteArray("Foo::operator<=");
		QTest::newRow("destructor") << QByteArray("virtual TalvoCore::~TalvoCore()") << QByteArray("TalvoCore::~TalvoCore");
		QTest::newRow("lambda") << QByteArray("Foo::bar()::<lambda()>") << QByteArray("Foo::bar()::<lambda()>");
		QTest::newRow("unbalanced") << QByteArray("void Foo::bar(int") << QByteArray("void Foo::bar(int");
	}

	void cleanupFuncinfo()
	{
		QFETCH(QByteArray, info);
		QFETCH(QByteArray, name);

		QCOMPARE(TalvoCore::cleanupFuncinfo(info), name);
	}

	void shortenFuncinfoWithoutDebugging_data()
	{
		QTest::addColumn<QByteArray>("info");
		QTest::addColumn<QByteArray>("prefix");

		QTest::newRow("member") << QByteArray("void Foo::bar(int)") << QByteArray("Foo:");
		QTest::newRow("free function") << QByteArray("void baz()") << QByteArray("baz:");
	}

	void shortenFuncinfoWithoutDebugging()
	{
		QFETCH(QByteArray, info);
		QFETCH(QByteArray, prefix);

		QCOMPARE(TalvoCore::shortenFuncinfo(info), prefix);
	}

	void stripDomain_data()
	{
		QTest::addColumn<QString>("userName");
		QTest::addColumn<QString>("stripped");

		QTest::newRow("domain") << QStringLiteral("DOM\\user") << QStringLiteral("user");
		QTest::newRow("plain") << QStringLiteral("user") << QStringLiteral("user");
		QTest::newRow("first backslash only") << QStringLiteral("a\\b\\c") << QStringLiteral("b\\c");
	}

	void stripDomain()
	{
		QFETCH(QString, userName);
		QFETCH(QString, stripped);

		QCOMPARE(TalvoCore::stripDomain(userName), stripped);
	}

	void authenticationKeyName_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("valid");

		QTest::newRow("letters digits underscore hyphen") << QStringLiteral("teacher_1-a") << true;
		QTest::newRow("empty") << QString() << false;
		QTest::newRow("blank") << QStringLiteral("a b") << false;
		QTest::newRow("slash") << QStringLiteral("../etc") << false;
		QTest::newRow("trailing newline") << QStringLiteral("key\n") << false;
	}

	void authenticationKeyName()
	{
		QFETCH(QString, name);
		QFETCH(bool, valid);

		QCOMPARE(TalvoCore::isAuthenticationKeyNameValid(name), valid);
	}

};

QTEST_GUILESS_MAIN(tst_TalvoCoreHelpers)
#include "tst_TalvoCoreHelpers.moc"
