// The local directory's tree as item models see it through its signals, the list it reads (what other
// programs saved, without reverting unsaved settings of this process), and the upgrade of the legacy list.
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "ConfigurationLocalStore.h"
#include "ConfigurationManager.h"
#include "LocalDirectory.h"
#include "LocalDirectoryPlugin.h"
#include "NetworkObjectDirectoryManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

using Type = NetworkObject::Type;

const QUuid RoomA(QStringLiteral("{0a000000-0000-0000-0000-000000000001}"));
const QUuid RoomB(QStringLiteral("{0b000000-0000-0000-0000-000000000002}"));
const QUuid Building(QStringLiteral("{0c000000-0000-0000-0000-000000000003}"));
const QUuid Campus(QStringLiteral("{0d000000-0000-0000-0000-000000000004}"));
const QUuid Pc1(QStringLiteral("{00000000-0000-0000-0000-0000000000c1}"));
const QUuid Pc2(QStringLiteral("{00000000-0000-0000-0000-0000000000c2}"));
const QUuid Pc3(QStringLiteral("{00000000-0000-0000-0000-0000000000c3}"));
const QUuid Stray(QStringLiteral("{00000000-0000-0000-0000-0000000000ff}"));

QJsonObject element(Type type, const QString& name, const QUuid& uid, const QUuid& parent = {})
{
	return NetworkObject(type, name, type == Type::Host ? name + QStringLiteral(".test") : QString(), {}, {}, uid,
						 parent).toJson();
}

const QJsonArray SmallList{element(Type::Location, QStringLiteral("Room A"), RoomA),
						   element(Type::Host, QStringLiteral("pc1"), Pc1, RoomA),
						   element(Type::Location, QStringLiteral("Room B"), RoomB),
						   element(Type::Host, QStringLiteral("pc3"), Pc3, RoomB),
						   element(Type::Host, QStringLiteral("pc2"), Pc2, RoomA),
						   element(Type::Host, QStringLiteral("stray"), Stray, QUuid::createUuid())};

// The tree as text: each object indented below its parent, in row order.
void appendTree(const LocalDirectory& directory, NetworkObject::ModelId parent, const QString& indent, QStringList& lines)
{
	for (int row = 0; row < directory.childCount(parent); ++row)
	{
		const auto id = directory.childId(parent, row);
		lines.append(indent + directory.object(parent, id).name());
		appendTree(directory, id, indent + QStringLiteral("  "), lines);
	}
}

QStringList treeOf(const LocalDirectory& directory)
{
	QStringList lines;
	appendTree(directory, directory.rootId(), {}, lines);
	return lines;
}

// What item models rely on: each object in one child list only, and found there as its parent's.
QString structureFault(LocalDirectory& directory)
{
	QHash<NetworkObject::ModelId, int> seen;
	QList<NetworkObject::ModelId> pending{directory.rootId()};
	while (pending.isEmpty() == false)
	{
		const auto parent = pending.takeFirst();
		for (int row = 0; row < directory.childCount(parent); ++row)
		{
			const auto id = directory.childId(parent, row);
			const auto& name = directory.object(parent, id).name();
			if (++seen[id] > 1)
			{
				return QStringLiteral("%1 is shown twice").arg(name);
			}
			if (directory.parentId(id) != parent || directory.index(parent, id) != row)
			{
				return QStringLiteral("%1 is not found at its own row").arg(name);
			}
			pending.append(id);
		}
	}

	// a query of an empty directory would update it
	const auto all = directory.hasObjects() ? directory.queryObjects(Type::None, NetworkObject::Attribute::None, {})
											: NetworkObjectList();
	if (all.size() != seen.size())
	{
		return QStringLiteral("%1 objects in the lists, %2 reachable").arg(all.size()).arg(seen.size());
	}
	return {};
}

using Event = QString;

// The signals as one readable sequence: "+parent row" before insertions, "-parent row" before removals.
class TreeRecorder : public QObject
{
public:
	explicit TreeRecorder(LocalDirectory& directory) :
		m_directory(directory)
	{
		connect(&directory, &NetworkObjectDirectory::objectsAboutToBeInserted, this,
				[this](NetworkObject::ModelId parent, int index, int count) {
					m_events.append(QStringLiteral("+%1 %2").arg(nameOf(parent)).arg(index) +
									(count == 1 ? QString() : QStringLiteral(" x%1").arg(count)));
				});
		// models look at the whole tree whenever rows came or went
		for (const auto signal : {&NetworkObjectDirectory::objectsInserted, &NetworkObjectDirectory::objectsRemoved})
		{
			connect(&directory, signal, this, [this]() {
				const auto fault = structureFault(m_directory);
				if (fault.isEmpty() == false)
				{
					m_faults.append(fault);
				}
			});
		}
		connect(&directory, &NetworkObjectDirectory::objectsAboutToBeRemoved, this,
				[this](NetworkObject::ModelId parent, int index, int count) {
					m_events.append(QStringLiteral("-%1 %2").arg(nameOf(parent)).arg(index) +
									(count == 1 ? QString() : QStringLiteral(" x%1").arg(count)));
				});
	}

	QStringList take()
	{
		return std::exchange(m_events, {});
	}

	// what was wrong with the tree right after an insertion or removal
	QStringList faults() const
	{
		return m_faults;
	}

private:
	QString nameOf(NetworkObject::ModelId id) const
	{
		if (id == m_directory.rootId())
		{
			return QStringLiteral("root");
		}
		return m_directory.object(m_directory.parentId(id), id).name();
	}

	LocalDirectory& m_directory;
	QStringList m_events;
	QStringList m_faults;

};

bool save()
{
	ConfigurationManager manager;
	return manager.saveConfiguration();
}

// As another program saves: straight into the store, past this process's configuration object.
void storeFromOutside(const QString& key, const QVariant& value)
{
	QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
					   QCoreApplication::applicationName());
	settings.setValue(key, value);
	settings.sync();
}

}


class tst_LocalDirectory : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanup()
	{
		m_plugin.configuration().setNetworkObjects({});
		TalvoCore::config().removeValue(QStringLiteral("NetworkObjects"), QStringLiteral("LocalData"));
		QVERIFY(save());
	}

	void tree()
	{
		auto& configuration = m_plugin.configuration();
		store(SmallList);

		LocalDirectory directory(configuration, nullptr);
		TreeRecorder recorder(directory);

		// each location followed at once by its objects; a computer of no stored location stays out
		directory.update();
		QCOMPARE(recorder.take(), (QStringList{"+root 0", "+Room A 0", "+Room A 1", "+root 1", "+Room B 0"}));
		QCOMPARE(treeOf(directory), (QStringList{"Room A", "  pc1", "  pc2", "Room B", "  pc3"}));

		// the same list again changes nothing
		directory.update();
		QCOMPARE(recorder.take(), QStringList());

		// renamed objects keep their rows; a moved list does not reorder the tree
		auto edited = SmallList;
		edited[0] = element(Type::Location, QStringLiteral("Lab"), RoomA);
		edited[4] = element(Type::Host, QStringLiteral("pc2 renamed"), Pc2, RoomA);
		const auto first = edited[0].toObject();
		edited[0] = edited[2].toObject();
		edited[2] = first;
		store(edited);
		directory.update();
		QCOMPARE(recorder.take(), QStringList());
		QCOMPARE(treeOf(directory), (QStringList{"Lab", "  pc1", "  pc2 renamed", "Room B", "  pc3"}));

		// a computer moved to another location leaves one row and then joins the other at its end, so
		// that it is never in two lists at once
		edited[1] = element(Type::Host, QStringLiteral("pc1"), Pc1, RoomB);
		store(edited);
		directory.update();
		QCOMPARE(recorder.take(), (QStringList{"-Lab 0", "+Room B 1"}));
		QCOMPARE(treeOf(directory), (QStringList{"Lab", "  pc2 renamed", "Room B", "  pc3", "  pc1"}));

		// a removed location goes with its objects: no query finds them afterwards
		store(QJsonArray{edited[2], edited[4]});
		directory.update();
		QCOMPARE(recorder.take(), (QStringList{"-root 1"}));
		QCOMPARE(treeOf(directory), (QStringList{"Lab", "  pc2 renamed"}));
		const auto hosts = directory.queryObjects(Type::Host, NetworkObject::Attribute::None, {});
		QCOMPARE(hosts.size(), 1);
		QCOMPARE(hosts.first().uid(), Pc2);

		store({});
		directory.update();
		QCOMPARE(recorder.take(), (QStringList{"-root 0"}));
		QCOMPARE(directory.childCount(directory.rootId()), 0);
		QCOMPARE(directory.queryObjects(Type::None, NetworkObject::Attribute::None, {}).size(), 0);
		QCOMPARE(recorder.faults(), QStringList());
	}

	void sameLocationTwice()
	{
		auto& configuration = m_plugin.configuration();
		store(QJsonArray{element(Type::Location, QStringLiteral("Room 01"), RoomA),
												   element(Type::Location, QStringLiteral("Room 01 later"), RoomA),
												   element(Type::Host, QStringLiteral("pc1"), Pc1, RoomA)});

		LocalDirectory directory(configuration, nullptr);
		directory.update();
		QCOMPARE(treeOf(directory), (QStringList{"Room 01 later", "  pc1"}));
	}

	void nestedLocations_data()
	{
		QTest::addColumn<QJsonArray>("objects");
		QTest::addColumn<QStringList>("tree");

		const auto building = element(Type::Location, QStringLiteral("Building"), Building);
		const auto room = element(Type::Location, QStringLiteral("Room A"), RoomA, Building);
		const auto pc1 = element(Type::Host, QStringLiteral("pc1"), Pc1, RoomA);
		const QStringList nested{"Building", "  Room A", "    pc1"};

		QTest::newRow("parent first") << QJsonArray{building, room, pc1} << nested;
		QTest::newRow("nested first") << QJsonArray{room, pc1, building} << nested;
		QTest::newRow("two levels")
			<< QJsonArray{room, element(Type::Location, QStringLiteral("Building"), Building, Campus), pc1,
						  element(Type::Location, QStringLiteral("Campus"), Campus)}
			<< QStringList{"Campus", "  Building", "    Room A", "      pc1"};
		QTest::newRow("parent uid of no stored object")
			<< QJsonArray{element(Type::Location, QStringLiteral("Room A"), RoomA, Stray), pc1}
			<< QStringList{"Room A", "  pc1"};
		QTest::newRow("parent uid of a computer")
			<< QJsonArray{building, element(Type::Host, QStringLiteral("pc2"), Pc2, Building),
						  element(Type::Location, QStringLiteral("Room A"), RoomA, Pc2), pc1}
			<< QStringList{"Building", "  pc2", "Room A", "  pc1"};
		QTest::newRow("stored under two locations: under the first")
			<< QJsonArray{building, element(Type::Location, QStringLiteral("Room B"), RoomB), room,
						  element(Type::Location, QStringLiteral("Room A"), RoomA, RoomB), pc1}
			<< QStringList{"Building", "  Room A", "    pc1", "Room B"};
		QTest::newRow("stored at the top and nested: at the top")
			<< QJsonArray{building, room, element(Type::Location, QStringLiteral("Room A"), RoomA), pc1}
			<< QStringList{"Building", "Room A", "  pc1"};
		QTest::newRow("a cycle of parent uids: its first location at the top")
			<< QJsonArray{element(Type::Location, QStringLiteral("Room A"), RoomA, RoomB),
						  element(Type::Location, QStringLiteral("Room B"), RoomB, RoomA), pc1,
						  element(Type::Location, QStringLiteral("Self"), Building, Building)}
			<< QStringList{"Room A", "  Room B", "  pc1", "Self"};
	}

	// a location stored inside another one is shown once, below it
	void nestedLocations()
	{
		QFETCH(QJsonArray, objects);
		QFETCH(QStringList, tree);

		store(objects);
		LocalDirectory directory(m_plugin.configuration(), nullptr);
		directory.update();
		QCOMPARE(treeOf(directory), tree);
		QCOMPARE(structureFault(directory), QString());

		directory.update();
		QCOMPARE(treeOf(directory), tree);
	}

	// a nested location moves, goes and comes back while the directory runs
	void nestedLocationChanges()
	{
		const auto building = element(Type::Location, QStringLiteral("Building"), Building);
		const auto roomB = element(Type::Location, QStringLiteral("Room B"), RoomB);
		const auto pc1 = element(Type::Host, QStringLiteral("pc1"), Pc1, RoomA);
		const auto roomIn = [](const QUuid& parent) {
			return element(Type::Location, QStringLiteral("Room A"), RoomA, parent);
		};

		store(QJsonArray{building, roomIn(Building), pc1, roomB});
		LocalDirectory directory(m_plugin.configuration(), nullptr);
		TreeRecorder recorder(directory);
		directory.update();
		QCOMPARE(recorder.take(), (QStringList{"+root 0", "+Building 0", "+Room A 0", "+root 1"}));

		const std::initializer_list<std::tuple<const char*, QJsonArray, QStringList, QStringList>> steps{
			{"to the top", {roomIn({}), building, pc1, roomB},
			 {"-Building 0", "+root 2", "+Room A 0"}, {"Building", "Room B", "Room A", "  pc1"}},
			{"into another location", {building, roomB, pc1, roomIn(RoomB)},
			 {"-root 2", "+Room B 0", "+Room A 0"}, {"Building", "Room B", "  Room A", "    pc1"}},
			{"back, listed before its parent", {roomIn(Building), pc1, building, roomB},
			 {"-Room B 0", "+Building 0", "+Room A 0"}, {"Building", "  Room A", "    pc1", "Room B"}},
			{"removed", {building, pc1, roomB}, {"-Building 0"}, {"Building", "Room B"}},
			{"its parent removed", {roomIn(Building), pc1, roomB},
			 {"+root 2", "+Room A 0", "-root 0"}, {"Room B", "Room A", "  pc1"}},
		};
		for (const auto& [step, objects, events, tree] : steps)
		{
			store(objects);
			directory.update();
			QVERIFY2(recorder.take() == events, step);
			QVERIFY2(treeOf(directory) == tree, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step),
																					  treeOf(directory).join(QLatin1Char('|')))));
			QVERIFY2(structureFault(directory).isEmpty(), qPrintable(structureFault(directory)));
		}
		QCOMPARE(recorder.faults(), QStringList());
	}

	void storedList()
	{
		auto& configuration = m_plugin.configuration();
		configuration.setNetworkObjects(QJsonArray{element(Type::Location, QStringLiteral("Room A"), RoomA)});
		TalvoCore::config().setValue(QStringLiteral("Other"), QStringLiteral("saved"), QStringLiteral("LocalDirectoryTest"));
		QVERIFY(save());

		// unsaved edits of this process
		TalvoCore::config().setValue(QStringLiteral("Other"), QStringLiteral("unsaved"), QStringLiteral("LocalDirectoryTest"));

		LocalDirectory directory(configuration, nullptr);
		directory.update();
		QCOMPARE(treeOf(directory), QStringList{"Room A"});

		// another program saves a changed list: the next update shows it, the unsaved value stays
		storeFromOutside(QStringLiteral("LocalDirectory/NetworkObjects"),
						 Configuration::serializeJsonValue(QJsonArray{element(Type::Location, QStringLiteral("Room B"), RoomB),
																	  element(Type::Host, QStringLiteral("pc3"), Pc3, RoomB)}));
		directory.update();
		QCOMPARE(treeOf(directory), (QStringList{"Room B", "  pc3"}));
		QCOMPARE(TalvoCore::config().value(QStringLiteral("Other"), QStringLiteral("LocalDirectoryTest")).toString(),
				 QStringLiteral("unsaved"));

		TalvoCore::config().removeValue(QStringLiteral("Other"), QStringLiteral("LocalDirectoryTest"));
	}

	void listInMemoryWithoutStoredList()
	{
		// nothing stored yet: the list of this process's configuration object counts
		QSettings(QSettings::NativeFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
				  QCoreApplication::applicationName()).remove(QStringLiteral("LocalDirectory"));
		auto& configuration = m_plugin.configuration();
		configuration.setNetworkObjects(QJsonArray{element(Type::Location, QStringLiteral("Room A"), RoomA)});

		LocalDirectory directory(configuration, nullptr);
		directory.update();
		QCOMPARE(treeOf(directory), QStringList{"Room A"});
	}

	void upgrade_data()
	{
		QTest::addColumn<QString>("previousVersion");
		QTest::addColumn<int>("legacyCount");
		QTest::addColumn<bool>("replaced");

		QTest::newRow("from 1.0 with three legacy elements") << "1.0" << 3 << true;
		QTest::newRow("from 1.0 with none") << "1.0" << 0 << false;
		QTest::newRow("from 1.1") << "1.1" << 3 << false;
	}

	void upgrade()
	{
		QFETCH(QString, previousVersion);
		QFETCH(int, legacyCount);
		QFETCH(bool, replaced);

		const QJsonArray current{element(Type::Location, QStringLiteral("Current"), RoomB)};
		const QJsonArray legacy = QJsonArray{element(Type::Location, QStringLiteral("Old room"), RoomA),
											 element(Type::Host, QStringLiteral("old1"), Pc1, RoomA),
											 element(Type::Host, QStringLiteral("old2"), Pc2, RoomA)};
		auto& configuration = m_plugin.configuration();
		configuration.setNetworkObjects(current);
		QJsonArray stored;
		for (int i = 0; i < legacyCount; ++i)
		{
			stored.append(legacy[i]);
		}
		TalvoCore::config().setValue(QStringLiteral("NetworkObjects"), stored, QStringLiteral("LocalData"));

		m_plugin.upgrade(QVersionNumber::fromString(previousVersion));

		QCOMPARE(configuration.networkObjects(), replaced ? stored : current);
		// the legacy list stays as it was
		QCOMPARE(configuration.legacyNetworkObjects(), stored);
	}

	void settings()
	{
		const auto& configuration = m_plugin.configuration();
		const std::initializer_list<std::tuple<const Configuration::Property*, const char*, Configuration::Property::Flag>> properties{
			{&configuration.networkObjectsProperty(), "LocalDirectory", Configuration::Property::Flag::Standard},
			{&configuration.legacyNetworkObjectsProperty(), "LocalData", Configuration::Property::Flag::Legacy}};
		for (const auto& [property, parentKey, flag] : properties)
		{
			QCOMPARE(property->key(), QStringLiteral("NetworkObjects"));
			QCOMPARE(property->parentKey(), QLatin1String(parentKey));
			QCOMPARE(property->flags(), Configuration::Property::Flags(flag));
			QCOMPARE(property->defaultValue().toJsonArray(), QJsonArray());
		}
		QCOMPARE(configuration.instanceId(), QString());
	}

	void plugin()
	{
		// the core found the plugin file as the default directory, and upgraded it once
		auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory();
		QVERIFY(directory);
		QCOMPARE(directory->metaObject()->className(), "LocalDirectory");
		QCOMPARE(TalvoCore::networkObjectDirectoryManager().availableDirectories().value(m_plugin.uid()),
				 QStringLiteral("Builtin (computers and locations in local configuration)"));
		QCOMPARE(m_plugin.commandNames(), (QStringList{"add", "clear", "dump", "export", "help", "import", "list", "remove"}));
		QCOMPARE(m_plugin.helpForCommand(QStringLiteral("import")), QStringLiteral("Import objects from given file"));
		QCOMPARE(m_plugin.helpForCommand(QStringLiteral("unknown")), QString());
	}

	void findNetworkObject_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QUuid>("found");

		QTest::newRow("name shared: the first") << "twin" << Pc1;
		QTest::newRow("braced uid") << Pc2.toString() << Pc2;
		QTest::newRow("unbraced uid") << Pc2.toString(QUuid::WithoutBraces) << Pc2;
		QTest::newRow("a name that reads as a uid is looked up as uid only") << Pc3.toString() << QUuid();
		QTest::newRow("miss") << "nothing" << QUuid();
	}

	void findNetworkObject()
	{
		QFETCH(QString, text);
		QFETCH(QUuid, found);

		m_plugin.configuration().setNetworkObjects(QJsonArray{element(Type::Host, QStringLiteral("twin"), Pc1),
															  element(Type::Host, QStringLiteral("twin"), Pc2),
															  element(Type::Host, Pc3.toString(), Stray)});
		QCOMPARE(m_plugin.findNetworkObject(text).uid(), found);
	}

private:
	// updates read what is saved
	void store(const QJsonArray& objects)
	{
		m_plugin.configuration().setNetworkObjects(objects);
		QVERIFY(save());
	}

	LocalDirectoryPlugin m_plugin;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_LocalDirectory>(argc, argv);
}

#include "tst_LocalDirectory.moc"
