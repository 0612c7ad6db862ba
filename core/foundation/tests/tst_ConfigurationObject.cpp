// The configuration tree: addressing, writes and their refusals, removal, merging, sub-objects, copies.
#include <QSignalSpy>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include "ConfigurationJsonStore.h"
#include "ConfigurationObject.h"
#include "ConfigurationTestEnvironment.h"

using Configuration::Object;
using Configuration::Store;

namespace {

Object::DataMap group(const Object::DataMap& entries)
{
	return entries;
}

// t = 1 at the top, x = 2 in A/B and y = 3 in A.
void writeSample(Object& object)
{
	object.setValue(QStringLiteral("t"), 1, {});
	object.setValue(QStringLiteral("x"), 2, QStringLiteral("A/B"));
	object.setValue(QStringLiteral("y"), 3, QStringLiteral("A"));
}

}


class tst_ConfigurationObject : public QObject
{
	Q_OBJECT
public:
	explicit tst_ConfigurationObject(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void init()
	{
		QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
	}

	void cleanupTestCase()
	{
		QVERIFY2(m_environment->realLocationsUntouched(), qPrintable(m_environment->realLocations().join(QLatin1Char(' '))));
	}

	void readValue_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("parentKey");
		QTest::addColumn<QVariant>("expected");
		QTest::addColumn<bool>("present");

		const QVariant fallback(QStringLiteral("default"));

		QTest::newRow("top level") << "t" << QString() << QVariant(1) << true;
		QTest::newRow("missing top level") << "u" << QString() << fallback << false;
		QTest::newRow("group itself") << "A" << QString() << QVariant(group({{"B", group({{"x", 2}})}, {"y", 3}})) << true;
		QTest::newRow("nested") << "x" << "A/B" << QVariant(2) << true;
		QTest::newRow("one level") << "y" << "A" << QVariant(3) << true;
		QTest::newRow("missing group") << "x" << "A/C" << fallback << false;
		QTest::newRow("through value") << "x" << "t/B" << fallback << false;
		QTest::newRow("trailing slash") << "x" << "A/B/" << fallback << false;
		QTest::newRow("slash inside key is not split") << "B/x" << "A" << fallback << false;
		QTest::newRow("empty group between") << "k" << "a//b" << QVariant(4) << true;
		QTest::newRow("without the empty group") << "k" << "a/b" << fallback << false;
		QTest::newRow("leading slash") << "k" << "/c" << QVariant(5) << true;
		QTest::newRow("leading slash missing") << "k" << "c" << fallback << false;
	}

	void readValue()
	{
		QFETCH(QString, key);
		QFETCH(QString, parentKey);
		QFETCH(QVariant, expected);
		QFETCH(bool, present);

		Object object;
		writeSample(object);
		object.setValue(QStringLiteral("k"), 4, QStringLiteral("a//b"));
		object.setValue(QStringLiteral("k"), 5, QStringLiteral("/c"));

		QCOMPARE(object.value(key, parentKey, QStringLiteral("default")), expected);
		QCOMPARE(object.hasValue(key, parentKey), present);
	}

	void emptyGroupNamesAreGroups()
	{
		Object object;
		object.setValue(QStringLiteral("k"), 1, QStringLiteral("a//b"));
		object.setValue(QStringLiteral("k"), 2, QStringLiteral("/c"));

		const Object::DataMap expected{
			{QStringLiteral(""), group({{QStringLiteral("c"), group({{QStringLiteral("k"), 2}})}})},
			{QStringLiteral("a"), group({{QStringLiteral(""), group({{QStringLiteral("b"), group({{QStringLiteral("k"), 1}})}})}})}};
		QCOMPARE(object.data(), expected);
	}

	void writeSignalsOnlyOnChange()
	{
		Object object;
		QSignalSpy changed(&object, &Object::configurationChanged);

		QCOMPARE(object.value(QStringLiteral("k"), {}, 7), QVariant(7));

		object.setValue(QStringLiteral("k"), 5, {});
		QCOMPARE(object.value(QStringLiteral("k"), {}, 7), QVariant(5));
		QCOMPARE(changed.count(), 1);

		object.setValue(QStringLiteral("k"), 5, {});
		QCOMPARE(changed.count(), 1);

		object.setValue(QStringLiteral("x"), 1, QStringLiteral("A/B"));
		QCOMPARE(changed.count(), 2);
		QVERIFY(object.data().value(QStringLiteral("A")).toMap().value(QStringLiteral("B")).toMap().contains(QStringLiteral("x")));
	}

	void refusedWrites_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("parentKey");
		QTest::addColumn<QString>("warning");

		QTest::newRow("value over group") << "B" << "A" << "cannot replace sub data map with a value!";
		QTest::newRow("top-level value over group") << "A" << QString() << "cannot replace sub data map with a value!";
		QTest::newRow("through value") << "y" << "A/B/x" << "parent key points doesn't point to a data map!";
		QTest::newRow("through value, deeper") << "y" << "A/B/x/z" << "parent key points doesn't point to a data map!";
	}

	void refusedWrites()
	{
		QFETCH(QString, key);
		QFETCH(QString, parentKey);
		QFETCH(QString, warning);

		Object object;
		object.setValue(QStringLiteral("x"), 1, QStringLiteral("A/B"));
		const auto before = object.data();
		QSignalSpy changed(&object, &Object::configurationChanged);

		QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
		object.setValue(key, 2, parentKey);

		QCOMPARE(object.data(), before);
		QCOMPARE(changed.count(), 0);
	}

	void removeValue_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("parentKey");
		QTest::addColumn<QVariantMap>("expected");

		const QVariantMap full{{"t", 1}, {"A", group({{"B", group({{"x", 2}})}, {"y", 3}})}};

		QTest::newRow("missing key") << "u" << QString() << full;
		QTest::newRow("missing group") << "x" << "C" << full;
		QTest::newRow("through value") << "x" << "t" << full;
		QTest::newRow("top level") << "t" << QString()
								   << QVariantMap{{"A", group({{"B", group({{"x", 2}})}, {"y", 3}})}};
		QTest::newRow("last key leaves empty group") << "x" << "A/B"
													 << QVariantMap{{"t", 1}, {"A", group({{"B", Object::DataMap()}, {"y", 3}})}};
		QTest::newRow("whole group") << "A" << QString() << QVariantMap{{"t", 1}};
	}

	void removeValue()
	{
		QFETCH(QString, key);
		QFETCH(QString, parentKey);
		QFETCH(QVariantMap, expected);

		Object object;
		writeSample(object);
		const auto before = object.data();
		QSignalSpy changed(&object, &Object::configurationChanged);

		object.removeValue(key, parentKey);

		QCOMPARE(object.data(), expected);
		QCOMPARE(changed.count(), expected == before ? 0 : 1);
	}

	// Writes change the data in place: what a copy or an earlier reader holds must stay as it was.
	void writesLeaveCopiesAlone_data()
	{
		QTest::addColumn<QString>("operation");
		QTest::addColumn<QVariantMap>("expected");

		QTest::newRow("change a nested value") << "set x A/B 5"
											   << QVariantMap{{"t", 1}, {"A", group({{"B", group({{"x", 5}})}, {"y", 3}})}};
		QTest::newRow("add a key below a new group") << "set z A/C 6"
													 << QVariantMap{{"t", 1}, {"A", group({{"B", group({{"x", 2}})}, {"C", group({{"z", 6}})}, {"y", 3}})}};
		QTest::newRow("remove a nested value") << "remove x A/B"
											   << QVariantMap{{"t", 1}, {"A", group({{"B", Object::DataMap()}, {"y", 3}})}};
	}

	void writesLeaveCopiesAlone()
	{
		QFETCH(QString, operation);
		QFETCH(QVariantMap, expected);

		Object object;
		writeSample(object);
		const QVariantMap original{{"t", 1}, {"A", group({{"B", group({{"x", 2}})}, {"y", 3}})}};
		QCOMPARE(object.data(), original);
		const auto snapshot = object.data();
		const Object copy(object);

		const auto words = operation.split(QLatin1Char(' '));
		if (words[0] == QLatin1String("set"))
		{
			object.setValue(words[1], words[3].toInt(), words[2]);
		}
		else
		{
			object.removeValue(words[1], words[2]);
		}

		QCOMPARE(object.data(), expected);
		QCOMPARE(snapshot, original);
		QCOMPARE(copy.data(), original);
	}

	void merge_data()
	{
		QTest::addColumn<QVariantMap>("target");
		QTest::addColumn<QVariantMap>("source");
		QTest::addColumn<QVariantMap>("expected");

		QTest::newRow("groups merge") << QVariantMap{{"A", group({{"y", 2}})}, {"B", 3}}
									  << QVariantMap{{"A", group({{"x", 1}})}}
									  << QVariantMap{{"A", group({{"x", 1}, {"y", 2}})}, {"B", 3}};
		QTest::newRow("group replaces value") << QVariantMap{{"B", 3}} << QVariantMap{{"B", group({{"z", 1}})}}
											  << QVariantMap{{"B", group({{"z", 1}})}};
		QTest::newRow("value replaces group") << QVariantMap{{"B", group({{"z", 1}})}} << QVariantMap{{"B", 3}}
											  << QVariantMap{{"B", 3}};
		QTest::newRow("nested groups") << QVariantMap{{"A", group({{"B", group({{"x", 1}, {"y", 1}})}})}}
									   << QVariantMap{{"A", group({{"B", group({{"y", 2}})}, {"C", 4}})}}
									   << QVariantMap{{"A", group({{"B", group({{"x", 1}, {"y", 2}})}, {"C", 4}})}};
		QTest::newRow("new group") << QVariantMap{{"t", 1}} << QVariantMap{{"A", group({{"x", 1}})}}
								   << QVariantMap{{"t", 1}, {"A", group({{"x", 1}})}};
		QTest::newRow("JSON object value is no group") << QVariantMap{{"J", QJsonObject{{"a", 1}}}}
													   << QVariantMap{{"J", group({{"b", 2}})}}
													   << QVariantMap{{"J", group({{"b", 2}})}};
	}

	void merge()
	{
		QFETCH(QVariantMap, target);
		QFETCH(QVariantMap, source);
		QFETCH(QVariantMap, expected);

		Object targetObject;
		targetObject.addSubObject(objectHolding(target).get(), {});
		const auto sourceObject = objectHolding(source);
		QSignalSpy changed(&targetObject, &Object::configurationChanged);

		QCOMPARE(&(targetObject += *sourceObject), &targetObject);

		QCOMPARE(targetObject.data(), expected);
		QCOMPARE(changed.count(), 0);
	}

	void addSubObject()
	{
		Object source;
		source.setValue(QStringLiteral("t"), 1, {});
		source.setValue(QStringLiteral("x"), 2, QStringLiteral("A/B"));
		source.setValue(QStringLiteral("e"), 3, QStringLiteral("E"));
		source.removeValue(QStringLiteral("e"), QStringLiteral("E"));

		Object target;
		target.setValue(QStringLiteral("keep"), 0, QStringLiteral("P"));
		QSignalSpy changed(&target, &Object::configurationChanged);

		target.addSubObject(&source, QStringLiteral("P"));

		const Object::DataMap expected{
			{QStringLiteral("P"), group({{QStringLiteral("keep"), 0}, {QStringLiteral("t"), 1},
										 {QStringLiteral("A"), group({{QStringLiteral("B"), group({{QStringLiteral("x"), 2}})}})}})}};
		QCOMPARE(target.data(), expected);
		// one signal per written value, none for the empty group
		QCOMPARE(changed.count(), 2);

		Object top;
		top.addSubObject(&source, {});
		QCOMPARE(top.value(QStringLiteral("x"), QStringLiteral("A/B")), QVariant(2));
		QCOMPARE(top.hasValue(QStringLiteral("E"), {}), false);
	}

	void copyOwnStore()
	{
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not open .*/Named.json")));
		Object original(Store::Backend::JsonFile, Store::Scope::User, QStringLiteral("Named"));
		QVERIFY(original.store());
		QCOMPARE(original.store()->name(), QStringLiteral("Named"));
		original.setValue(QStringLiteral("k"), 1, QStringLiteral("G"));

		Object copy(original);
		QVERIFY(copy.store());
		QVERIFY(copy.store() != original.store());
		QCOMPARE(copy.store()->backend(), Store::Backend::JsonFile);
		QCOMPARE(copy.store()->scope(), Store::Scope::User);
		QCOMPARE(copy.store()->name(), QString());
		QCOMPARE(copy.data(), original.data());

		// the copies are independent afterwards
		copy.setValue(QStringLiteral("k"), 2, QStringLiteral("G"));
		QCOMPARE(original.value(QStringLiteral("k"), QStringLiteral("G")), QVariant(1));

		Object assigned(Store::Backend::Local, Store::Scope::System);
		QSignalSpy changed(&assigned, &Object::configurationChanged);
		assigned = original;
		QCOMPARE(assigned.store()->backend(), Store::Backend::JsonFile);
		QCOMPARE(assigned.value(QStringLiteral("k"), QStringLiteral("G")), QVariant(1));
		QCOMPARE(changed.count(), 0);

		const auto* store = assigned.store();
		const auto& self = assigned;
		assigned = self;
		QCOMPARE(assigned.store(), store);
	}

	void copyOutsideStore()
	{
		const auto file = m_environment->path() + QStringLiteral("/outside.json");
		Configuration::JsonStore store(Store::Scope::System, file);

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not open")));
		Object original(&store);
		QCOMPARE(original.store(), &store);
		original.setValue(QStringLiteral("k"), 1, {});

		const Object copy(original);
		QCOMPARE(copy.store(), nullptr);
		QCOMPARE(copy.data(), original.data());

		// an object bound to an outside store keeps it when assigned to
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not open")));
		Object target(&store);
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not open .*/UserConfig.json")));
		Object other(Store::Backend::JsonFile, Store::Scope::User);
		target = other;
		QCOMPARE(target.store(), &store);

		// an object with its own store keeps it when the other's store is an outside one
		other = original;
		QCOMPARE(other.store()->backend(), Store::Backend::JsonFile);
		QCOMPARE(other.store()->scope(), Store::Scope::User);
	}

	void storeBackends()
	{
		const Object none(Store::Backend::None, Store::Scope::User, QStringLiteral("Ignored"));
		QCOMPARE(none.store(), nullptr);
		QVERIFY(none.data().isEmpty());

		QTest::ignoreMessage(QtCriticalMsg, "invalid store 7 selected");
		const Object invalid(Store::Backend(7), Store::Scope::System, QStringLiteral("Ignored"));
		QCOMPARE(invalid.store(), nullptr);

		QTest::ignoreMessage(QtCriticalMsg, "invalid store -1 selected");
		QCOMPARE(Object::createStore(Store::Backend(-1), Store::Scope::User), nullptr);
	}

	void metaType()
	{
		Object object;
		object.setValue(QStringLiteral("k"), 1, QStringLiteral("G"));

		const auto variant = QVariant::fromValue(object);
		QCOMPARE(variant.metaType(), QMetaType::fromType<Object>());
		QCOMPARE(variant.value<Object>().data(), object.data());

		const QMetaType type = QMetaType::fromName("Configuration::Object");
		QVERIFY(type.isValid());
		auto* created = static_cast<Object*>(type.create());
		QVERIFY(created->data().isEmpty());
		QCOMPARE(created->store(), nullptr);
		type.destroy(created);
	}

private:
	static std::unique_ptr<Object> objectHolding(const QVariantMap& data)
	{
		auto object = std::make_unique<Object>();
		for (auto it = data.constBegin(); it != data.constEnd(); ++it)
		{
			Object entry;
			entry.setValue(it.key(), it.value(), {});
			*object += entry;
		}
		return object;
	}

	ConfigurationTestEnvironment* m_environment;

};


int main(int argc, char* argv[])
{
	ConfigurationTestEnvironment environment;
	QCoreApplication application(argc, argv);
	environment.setUp();

	if (environment.isValid() == false)
	{
		qCritical("could not create the temporary test folder");
		return 1;
	}

	tst_ConfigurationObject test(&environment);
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ConfigurationObject.moc"
