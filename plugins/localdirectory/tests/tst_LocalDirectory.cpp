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

};

// The tree as text: each location and below it its children, in row order.
QStringList treeOf(const LocalDirectory& directory)
{
	QStringList lines;
	const auto root = directory.rootId();
	for (int row = 0; row < directory.childCount(root); ++row)
	{
		const auto locationId = directory.childId(root, row);
		lines.append(directory.object(root, locationId).name());
		for (int child = 0; child < directory.childCount(locationId); ++child)
		{
			lines.append(QStringLiteral("  ") + directory.object(locationId, directory.childId(locationId, child)).name());
		}
	}
	return lines;
}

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

		// a computer moved to another location leaves one row and joins the other at its end
		edited[1] = element(Type::Host, QStringLiteral("pc1"), Pc1, RoomB);
		store(edited);
		directory.update();
		QCOMPARE(recorder.take(), (QStringList{"+Room B 1", "-Lab 0"}));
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
