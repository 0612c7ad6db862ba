// The stored form of access-control rules: what is read, what is kept and what is written back.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "AccessControlRule.h"

namespace {

QJsonObject parseObject(const char* text)
{
	return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonValue parseValue(const char* text)
{
	// wrapped, so that scalars parse as well
	return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

}


class tst_AccessControlRule : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void nonObjectsGiveDefaultRule_data()
	{
		QTest::addColumn<QByteArray>("json");

		QTest::newRow("array") << QByteArray(R"([{"Name":"x","Action":1}])");
		QTest::newRow("string") << QByteArray(R"("rule")");
		QTest::newRow("number") << QByteArray("2");
		QTest::newRow("null") << QByteArray("null");
	}

	void nonObjectsGiveDefaultRule()
	{
		QFETCH(QByteArray, json);

		const AccessControlRule rule(parseValue(json.constData()));
		QCOMPARE(rule.name(), QString());
		QCOMPARE(rule.description(), QString());
		QCOMPARE(rule.action(), AccessControlRule::Action::None);
		QCOMPARE(rule.areConditionsInverted(), false);
		QCOMPARE(rule.areConditionsIgnored(), false);
		QVERIFY(rule.conditions().isEmpty());
	}

	void reading_data()
	{
		QTest::addColumn<QByteArray>("json");
		QTest::addColumn<QString>("name");
		QTest::addColumn<int>("action");
		QTest::addColumn<bool>("inverted");
		QTest::addColumn<bool>("ignored");
		QTest::addColumn<QString>("conditions");

		QTest::newRow("complete") << QByteArray(R"({"Name":"Teachers","Description":"d","Action":1,
			"InvertConditions":true,"IgnoreConditions":false,
			"Parameters":[{"Condition":1,"Enabled":true,"Subject":1,"Argument":"teachers"}]})")
								  << QStringLiteral("Teachers") << 1 << true << false
								  << QStringLiteral("1:on:1:teachers");
		QTest::newRow("missing keys") << QByteArray("{}") << QString() << 0 << false << false << QString();
		QTest::newRow("wrong types") << QByteArray(R"({"Name":5,"Action":"2","InvertConditions":"yes","Parameters":{}})")
									 << QString() << 0 << false << false << QString();
		QTest::newRow("fractional action") << QByteArray(R"({"Action":1.5})") << QString() << 0 << false << false
										   << QString();
		QTest::newRow("action beyond 32 bits") << QByteArray(R"({"Action":4294967297})") << QString() << 0 << false
											   << false << QString();
		QTest::newRow("unknown action kept") << QByteArray(R"({"Action":7,"IgnoreConditions":true})") << QString() << 7
											 << false << true << QString();
		QTest::newRow("later duplicate wins") << QByteArray(R"({"Parameters":[
			{"Condition":3,"Enabled":true,"Subject":2,"Argument":"Room 1"},
			{"Condition":3,"Enabled":false,"Subject":4,"Argument":"Room 2"}]})")
											  << QString() << 0 << false << false << QStringLiteral("3:off:4:Room 2");
		QTest::newRow("disabled condition kept") << QByteArray(R"({"Parameters":[{"Condition":6,"Enabled":false}]})")
												 << QString() << 0 << false << false << QStringLiteral("6:off:0:");
		QTest::newRow("non-object element") << QByteArray(R"({"Parameters":[5,{"Condition":8,"Enabled":true}]})")
											<< QString() << 0 << false << false
											<< QStringLiteral("0:off:0:,8:on:0:");
		QTest::newRow("ascending order") << QByteArray(R"({"Parameters":[{"Condition":13,"Enabled":true},
			{"Condition":2,"Enabled":true},{"Condition":7,"Enabled":true}]})")
										 << QString() << 0 << false << false
										 << QStringLiteral("2:on:0:,7:on:0:,13:on:0:");
	}

	void reading()
	{
		QFETCH(QByteArray, json);
		QFETCH(QString, name);
		QFETCH(int, action);
		QFETCH(bool, inverted);
		QFETCH(bool, ignored);
		QFETCH(QString, conditions);

		const AccessControlRule rule(QJsonValue(parseObject(json.constData())));
		QCOMPARE(rule.name(), name);
		QCOMPARE(int(rule.action()), action);
		QCOMPARE(rule.areConditionsInverted(), inverted);
		QCOMPARE(rule.areConditionsIgnored(), ignored);

		QStringList entries;
		for (auto it = rule.conditions().constBegin(); it != rule.conditions().constEnd(); ++it)
		{
			entries.append(QStringLiteral("%1:%2:%3:%4").arg(int(it.key())).arg(it->enabled ? "on" : "off")
							   .arg(int(it->subject)).arg(it->argument));
		}
		QCOMPARE(entries.join(QLatin1Char(',')), conditions);
	}

	void writing_data()
	{
		QTest::addColumn<QByteArray>("json");
		QTest::addColumn<QByteArray>("written");

		QTest::newRow("round trip") << QByteArray(R"({"Name":"n","Description":"d","Action":2,
			"InvertConditions":false,"IgnoreConditions":true,
			"Parameters":[{"Condition":1,"Enabled":true,"Subject":3,"Argument":"/teach.*/"}]})")
									<< QByteArray(R"({"Action":2,"Description":"d","IgnoreConditions":true,)"
												  R"("InvertConditions":false,"Name":"n","Parameters":)"
												  R"([{"Argument":"/teach.*/","Condition":1,"Enabled":true,"Subject":3}]})");
		QTest::newRow("defaults written out") << QByteArray("{}")
											  << QByteArray(R"({"Action":0,"Description":"","IgnoreConditions":false,)"
															R"("InvertConditions":false,"Name":"","Parameters":[]})");
		QTest::newRow("disabled dropped") << QByteArray(R"({"Action":1,"Parameters":[{"Condition":5,"Enabled":false},
			{"Condition":4,"Enabled":true,"Subject":0,"Argument":""}]})")
										  << QByteArray(R"({"Action":1,"Description":"","IgnoreConditions":false,)"
														R"("InvertConditions":false,"Name":"","Parameters":)"
														R"([{"Argument":"","Condition":4,"Enabled":true,"Subject":0}]})");
		QTest::newRow("all disabled") << QByteArray(R"({"Parameters":[{"Condition":5},{"Condition":6,"Enabled":false}]})")
									  << QByteArray(R"({"Action":0,"Description":"","IgnoreConditions":false,)"
													R"("InvertConditions":false,"Name":"","Parameters":[]})");
		QTest::newRow("ascending order") << QByteArray(R"({"Action":3,"Parameters":[{"Condition":9,"Enabled":true},
			{"Condition":2,"Enabled":true}]})")
										 << QByteArray(R"({"Action":3,"Description":"","IgnoreConditions":false,)"
													   R"("InvertConditions":false,"Name":"","Parameters":)"
													   R"([{"Argument":"","Condition":2,"Enabled":true,"Subject":0},)"
													   R"({"Argument":"","Condition":9,"Enabled":true,"Subject":0}]})");
		QTest::newRow("unknown action") << QByteArray(R"({"Action":7})")
										<< QByteArray(R"({"Action":7,"Description":"","IgnoreConditions":false,)"
													  R"("InvertConditions":false,"Name":"","Parameters":[]})");
	}

	void writing()
	{
		QFETCH(QByteArray, json);
		QFETCH(QByteArray, written);

		const AccessControlRule rule(QJsonValue(parseObject(json.constData())));
		QCOMPARE(QJsonDocument(rule.toJson()).toJson(QJsonDocument::Compact), written);

		// what was written reads back to the same form
		const AccessControlRule reread{QJsonValue(rule.toJson())};
		QCOMPARE(reread.toJson(), rule.toJson());
	}

	void conditionAccessors()
	{
		AccessControlRule rule;
		using Condition = AccessControlRule::Condition;

		QCOMPARE(rule.conditionEnabled(Condition::LocatedAt), false);
		QCOMPARE(rule.conditionSubject(Condition::LocatedAt), AccessControlRule::Subject::None);
		QCOMPARE(rule.conditionArgument(Condition::LocatedAt), QString());
		// asking must not create an entry
		QVERIFY(rule.conditions().isEmpty());

		rule.setConditionArgument(Condition::LocatedAt, QStringLiteral("Room 1"));
		QCOMPARE(rule.conditions().size(), 1);
		QCOMPARE(rule.conditionEnabled(Condition::LocatedAt), false);

		// copies share the map until one of them changes it
		const auto copy = rule;
		rule.setConditionEnabled(Condition::LocatedAt, true);
		rule.setConditionSubject(Condition::LocatedAt, AccessControlRule::Subject::LocalComputer);
		QCOMPARE(copy.conditionEnabled(Condition::LocatedAt), false);
		QCOMPARE(copy.conditionSubject(Condition::LocatedAt), AccessControlRule::Subject::None);
		QCOMPARE(rule.conditionSubject(Condition::LocatedAt), AccessControlRule::Subject::LocalComputer);
		QCOMPARE(rule.toJson()[QStringLiteral("Parameters")].toArray().size(), 1);
		QCOMPARE(copy.toJson()[QStringLiteral("Parameters")].toArray().size(), 0);
	}

};


QTEST_GUILESS_MAIN(tst_AccessControlRule)
#include "tst_AccessControlRule.moc"
