// Network object uids, model ids, JSON form, assignment and attribute queries.
#include <QTest>

#include "NetworkObject.h"

class tst_NetworkObject : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void rootUidAndModelId()
	{
		const NetworkObject root(NetworkObject::Type::Root);
		QCOMPARE(root.uid(), QUuid(QStringLiteral("ecd4982e-e781-5e13-a206-29e05a99b5d8")));
		QCOMPARE(root.modelId(), NetworkObject::ModelId(0));
	}

	void modelIdWrapsAround()
	{
		const NetworkObject object(NetworkObject::Type::Host, {}, {}, {}, {},
								   QUuid(QStringLiteral("8a6c479e-243e-4ccb-8e5a-0ddf5cf3c7d0")));
		QCOMPARE(object.modelId(), NetworkObject::ModelId(2131073004933325356ULL));
		QCOMPARE(object.modelId(), NetworkObject::ModelId(0x1d93179b6979a22cULL));
	}

	void uidFollowsContent_data()
	{
		QTest::addColumn<NetworkObject>("a");
		QTest::addColumn<NetworkObject>("b");
		QTest::addColumn<bool>("sameUid");

		const auto host = [](const QString& name, const QString& directoryAddress = {}) {
			return NetworkObject(NetworkObject::Type::Host, name, QStringLiteral("10.0.0.1"), {}, directoryAddress);
		};
		QTest::newRow("directory address keeps uid when renamed")
			<< host(QStringLiteral("a"), QStringLiteral("cn=pc,dc=x")) << host(QStringLiteral("b"), QStringLiteral("cn=pc,dc=x"))
			<< true;
		QTest::newRow("renaming changes uid") << host(QStringLiteral("a")) << host(QStringLiteral("b")) << false;
		QTest::newRow("same content same uid") << host(QStringLiteral("a")) << host(QStringLiteral("a")) << true;
		QTest::newRow("parent changes uid")
			<< host(QStringLiteral("a"))
			<< NetworkObject(NetworkObject::Type::Host, QStringLiteral("a"), QStringLiteral("10.0.0.1"), {}, {}, {},
							 QUuid::createUuid())
			<< false;
	}

	void uidFollowsContent()
	{
		QFETCH(NetworkObject, a);
		QFETCH(NetworkObject, b);
		QFETCH(bool, sameUid);

		QCOMPARE(a.uid() == b.uid(), sameUid);
	}

	void uidOverNullParentText()
	{
		const NetworkObject object(NetworkObject::Type::Location, QStringLiteral("Room 1"));
		const auto expected = QUuid::createUuidV5(NetworkObject::networkObjectNamespace,
												  QByteArray("Room 1{00000000-0000-0000-0000-000000000000}"));
		QCOMPARE(object.uid(), expected);
	}

	void equalityAndExactMatch()
	{
		const auto uid = QUuid::createUuid();
		const NetworkObject a(NetworkObject::Type::Host, QStringLiteral("a"), {}, {}, {}, uid);
		const NetworkObject b(NetworkObject::Type::Location, QStringLiteral("b"), {}, {}, {}, uid);
		QVERIFY(a == b);
		QVERIFY(a.exactMatch(b) == false);
		QVERIFY(a.exactMatch(a));
	}

	void populatedSurvivesAssignment()
	{
		NetworkObjectList list{NetworkObject(NetworkObject::Type::Location, QStringLiteral("room"))};
		list[0].setPopulated();
		list[0] = NetworkObject(NetworkObject::Type::Location, QStringLiteral("room"));
		QVERIFY(list[0].isPopulated());

		const NetworkObject copy(list[0]);
		QVERIFY(copy.isPopulated());
	}

	void jsonForm()
	{
		const NetworkObject minimal(NetworkObject::Type::Location, QStringLiteral("Room"));
		const auto json = minimal.toJson();
		QCOMPARE(json.keys(), (QStringList{QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Uid")}));
		QCOMPARE(json.value(QStringLiteral("Uid")).toString(), minimal.uid().toString());

		const NetworkObject back(json);
		QCOMPARE(back.uid(), minimal.uid());
		QVERIFY(back.hostAddress().isEmpty() && back.macAddress().isEmpty() && back.directoryAddress().isEmpty());
		QVERIFY(back.exactMatch(minimal));

		const auto parent = QUuid::createUuid();
		const NetworkObject full(NetworkObject::Type::Host, QStringLiteral("pc"), QStringLiteral("pc.example"),
								 QStringLiteral("00:11:22:33:44:55"), QStringLiteral("cn=pc"), {}, parent);
		QVERIFY(NetworkObject(full.toJson()).exactMatch(full));
		QCOMPARE(full.toJson().value(QStringLiteral("ParentUid")).toString(), parent.toString());

		QJsonObject withoutUid{{QStringLiteral("Type"), 3}, {QStringLiteral("Name"), QStringLiteral("pc")}};
		QVERIFY(NetworkObject(withoutUid).uid().isNull());
		withoutUid[QStringLiteral("Uid")] = QStringLiteral("8a6c479e-243e-4ccb-8e5a-0ddf5cf3c7d0");
		QCOMPARE(NetworkObject(withoutUid).uid(), NetworkObject::networkObjectNamespace);
	}

	void attributeComparison_data()
	{
		QTest::addColumn<NetworkObject::Attribute>("attribute");
		QTest::addColumn<QVariant>("value");
		QTest::addColumn<int>("caseSensitivity");
		QTest::addColumn<bool>("equal");

		QTest::newRow("name, case-insensitive") << NetworkObject::Attribute::Name << QVariant(QStringLiteral("pc01"))
												<< int(Qt::CaseInsensitive) << true;
		QTest::newRow("name, case-sensitive") << NetworkObject::Attribute::Name << QVariant(QStringLiteral("pc01"))
											  << int(Qt::CaseSensitive) << false;
		QTest::newRow("type") << NetworkObject::Attribute::Type << QVariant::fromValue(NetworkObject::Type::Host)
							  << int(Qt::CaseSensitive) << true;
		QTest::newRow("type as text") << NetworkObject::Attribute::Type << QVariant(QStringLiteral("Host"))
									  << int(Qt::CaseSensitive) << false;
		QTest::newRow("host address as FQDN") << NetworkObject::Attribute::HostAddress
											  << QVariant(QStringLiteral("pc01.school.example")) << int(Qt::CaseSensitive)
											  << true;
		QTest::newRow("host address as other host") << NetworkObject::Attribute::HostAddress
													<< QVariant(QStringLiteral("pc02")) << int(Qt::CaseSensitive) << false;
	}

	void attributeComparison()
	{
		QFETCH(NetworkObject::Attribute, attribute);
		QFETCH(QVariant, value);
		QFETCH(int, caseSensitivity);
		QFETCH(bool, equal);

		const NetworkObject object(NetworkObject::Type::Host, QStringLiteral("PC01"), QStringLiteral("pc01"));
		QCOMPARE(object.isAttributeValueEqual(attribute, value, Qt::CaseSensitivity(caseSensitivity)), equal);
	}

};

QTEST_GUILESS_MAIN(tst_NetworkObject)
#include "tst_NetworkObject.moc"
