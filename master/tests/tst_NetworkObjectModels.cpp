// The tree, overlay, filter and check box models chained over a directory: the model rules hold while
// the directory changes, lazily loaded groups are fetched, and the filter hides what it should.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "CheckableItemProxyModel.h"
#include "ConfigurationManager.h"
#include "LocalDirectory.h"
#include "LocalDirectoryConfiguration.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectFilterProxyModel.h"
#include "NetworkObjectOverlayDataModel.h"
#include "NetworkObjectTreeModel.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

using Type = NetworkObject::Type;
using Tester = QAbstractItemModelTester;

QUuid uidOf(const QString& name)
{
	return QUuid::createUuidV5(QUuid(), name);
}

// Building A > Room 1 > pc01 (PC01), pc02 (pc01:11100); Room 2 > pc03; Empty; Labelled > a label.
// Groups load their children only when fetched.
class LazyDirectory : public NetworkObjectDirectory
{
public:
	explicit LazyDirectory() :
		NetworkObjectDirectory(nullptr)
	{
		m_children[QStringLiteral("Building A")] = {location(QStringLiteral("Room 1"))};
		m_children[QStringLiteral("Room 1")] = {host(QStringLiteral("pc01"), QStringLiteral("PC01")),
												host(QStringLiteral("pc02"), QStringLiteral("pc01:11100"))};
		m_children[QStringLiteral("Room 2")] = {host(QStringLiteral("pc03"), QStringLiteral("10.0.0.3"))};
		m_children[QStringLiteral("Labelled")] = {NetworkObject(Type::Label, QStringLiteral("a label"), {}, {}, {},
																 uidOf(QStringLiteral("a label")))};
	}

	void update() override
	{
		const auto& root = object(0, rootId());
		for (const auto* name : {"Building A", "Room 2", "Empty", "Labelled"})
		{
			addOrUpdateObject(location(QString::fromLatin1(name)), root);
		}
	}

	void fetchObjects(const NetworkObject& object) override
	{
		for (const auto& child : m_children.value(object.name()))
		{
			addOrUpdateObject(child, object);
		}
		NetworkObjectDirectory::fetchObjects(object);
	}

	static NetworkObject location(const QString& name)
	{
		return NetworkObject(Type::Location, name, {}, {}, {}, uidOf(name));
	}

	static NetworkObject host(const QString& name, const QString& address)
	{
		return NetworkObject(Type::Host, name, address, {}, {}, uidOf(name));
	}

private:
	QHash<QString, NetworkObjectList> m_children;
};

struct Chain
{
	explicit Chain(NetworkObjectDirectory* directory) :
		tree(directory),
		overlay({QStringLiteral("User"), QStringLiteral("Logged in since")}),
		checkable(NetworkObjectModel::UidRole)
	{
		overlay.setSourceModel(&tree);
		filter.setSourceModel(&overlay);
		checkable.setException(NetworkObjectModel::TypeRole, QVariant::fromValue(Type::Label));
		checkable.setSourceModel(&filter);
	}

	NetworkObjectTreeModel tree;
	NetworkObjectOverlayDataModel overlay;
	NetworkObjectFilterProxyModel filter;
	CheckableItemProxyModel checkable;
};

QModelIndex find(const QAbstractItemModel* model, const QString& name)
{
	return model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

QJsonObject element(Type type, const QString& name, const QString& parent = {}, const QString& address = {})
{
	return NetworkObject(type, name, address, {}, {}, uidOf(name), parent.isEmpty() ? QUuid() : uidOf(parent)).toJson();
}

bool store(const QJsonArray& objects)
{
	LocalDirectoryConfiguration(&TalvoCore::config()).setNetworkObjects(objects);
	ConfigurationManager manager;
	return manager.saveConfiguration();
}

}

class tst_NetworkObjectModels : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	// every model of the chain stays a sound model while the stored list changes under it
	void chainOverLocalDirectory()
	{
		LocalDirectoryConfiguration configuration(&TalvoCore::config());
		QVERIFY(store({}));
		LocalDirectory directory(configuration, nullptr);
		Chain chain(&directory);
		Tester treeTester(&chain.tree, Tester::FailureReportingMode::QtTest);
		Tester overlayTester(&chain.overlay, Tester::FailureReportingMode::QtTest);
		Tester filterTester(&chain.filter, Tester::FailureReportingMode::QtTest);
		Tester checkableTester(&chain.checkable, Tester::FailureReportingMode::QtTest);

		QCOMPARE(chain.tree.rowCount(), 0);
		QCOMPARE(chain.tree.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Locations/Computers"));
		QCOMPARE(chain.overlay.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Logged in since"));

		// Room 1 lies in Building A and is listed before it
		QJsonArray objects{element(Type::Location, QStringLiteral("Room 1"), QStringLiteral("Building A")),
						   element(Type::Host, QStringLiteral("pc01"), QStringLiteral("Room 1"), QStringLiteral("10.0.0.1")),
						   element(Type::Host, QStringLiteral("pc02"), QStringLiteral("Room 1"), QStringLiteral("10.0.0.2")),
						   element(Type::Location, QStringLiteral("Building A")),
						   element(Type::Location, QStringLiteral("Room 2")),
						   element(Type::Label, QStringLiteral("Front"), QStringLiteral("Room 2"))};
		QVERIFY(store(objects));
		directory.update();
		QCOMPARE(chain.checkable.rowCount(), 2);
		const auto building = find(&chain.checkable, QStringLiteral("Building A"));
		QCOMPARE(chain.checkable.rowCount(building), 1);
		QCOMPARE(chain.checkable.index(0, 0, building).data().toString(), QStringLiteral("Room 1"));
		QCOMPARE(chain.tree.match(chain.tree.index(0, 0), Qt::DisplayRole, QStringLiteral("Room 1"), -1,
								  Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
		const auto pc01 = find(&chain.checkable, QStringLiteral("pc01"));
		QVERIFY(pc01.isValid());
		QCOMPARE(pc01.parent().parent(), building);
		QCOMPARE(pc01.data(NetworkObjectModel::HostAddressRole).toString(), QStringLiteral("10.0.0.1"));
		QCOMPARE(pc01.data(NetworkObjectModel::TypeRole).value<Type>(), Type::Host);
		QCOMPARE(pc01.data(NetworkObjectModel::UidRole).toUuid(), uidOf(QStringLiteral("pc01")));
		QVERIFY(find(&chain.tree, QStringLiteral("Front")).isValid());
		QVERIFY(chain.tree.hasChildren(find(&chain.tree, QStringLiteral("Front"))) == false);

		// a checked location checks what joins it later
		QVERIFY(chain.checkable.setData(find(&chain.checkable, QStringLiteral("Room 1")), Qt::Checked, Qt::CheckStateRole));
		QCOMPARE(building.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
		objects.append(element(Type::Host, QStringLiteral("pc04"), QStringLiteral("Room 1"), QStringLiteral("10.0.0.4")));
		QVERIFY(store(objects));
		directory.update();
		QCOMPARE(find(&chain.checkable, QStringLiteral("pc04")).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

		// overlay data and check states stay with the uid across a rename
		QVERIFY(chain.overlay.setData(chain.overlay.index(1, 1, find(&chain.overlay, QStringLiteral("Room 1"))),
									  QStringLiteral("user2"), Qt::DisplayRole));
		objects[2] = element(Type::Host, QStringLiteral("pc02"), QStringLiteral("Room 1"), QStringLiteral("10.0.0.20"));
		auto renamed = objects[1].toObject();
		renamed[QStringLiteral("Name")] = QStringLiteral("pc01 renamed");
		objects[1] = renamed;
		QVERIFY(store(objects));
		directory.update();
		const auto pc01Renamed = find(&chain.checkable, QStringLiteral("pc01 renamed"));
		QVERIFY(pc01Renamed.isValid());
		QCOMPARE(pc01Renamed.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
		const auto pc02 = find(&chain.checkable, QStringLiteral("pc02"));
		QCOMPARE(pc02.data(NetworkObjectModel::HostAddressRole).toString(), QStringLiteral("10.0.0.20"));
		QCOMPARE(pc02.siblingAtColumn(1).data().toString(), QStringLiteral("user2"));

		// a computer moves to another location, the nested location to the top and back
		objects[2] = element(Type::Host, QStringLiteral("pc02"), QStringLiteral("Room 2"), QStringLiteral("10.0.0.20"));
		QVERIFY(store(objects));
		directory.update();
		QCOMPARE(find(&chain.checkable, QStringLiteral("pc02")).parent().data().toString(), QStringLiteral("Room 2"));
		objects[0] = element(Type::Location, QStringLiteral("Room 1"));
		QVERIFY(store(objects));
		directory.update();
		QCOMPARE(chain.checkable.rowCount(), 3);
		QCOMPARE(chain.checkable.rowCount(find(&chain.checkable, QStringLiteral("Building A"))), 0);
		QVERIFY(find(&chain.checkable, QStringLiteral("pc04")).parent().parent().isValid() == false);
		objects[0] = element(Type::Location, QStringLiteral("Room 1"), QStringLiteral("Building A"));
		QVERIFY(store(objects));
		directory.update();
		QCOMPARE(chain.checkable.rowCount(), 2);
		QCOMPARE(find(&chain.checkable, QStringLiteral("pc04")).parent().parent().data().toString(),
				 QStringLiteral("Building A"));

		// a computer, the nested location and then every location go
		objects.removeAt(1);
		QVERIFY(store(objects));
		directory.update();
		QVERIFY(find(&chain.checkable, QStringLiteral("pc01 renamed")).isValid() == false);
		objects.removeAt(0);
		QVERIFY(store(objects));
		directory.update();
		QVERIFY(find(&chain.checkable, QStringLiteral("Room 1")).isValid() == false);
		QVERIFY(find(&chain.checkable, QStringLiteral("pc04")).isValid() == false);
		QCOMPARE(chain.checkable.rowCount(find(&chain.checkable, QStringLiteral("Building A"))), 0);

		QVERIFY(store({}));
		directory.update();
		QCOMPARE(chain.checkable.rowCount(), 0);
	}

	void overlayName()
	{
		LazyDirectory directory;
		directory.update();
		Chain chain(&directory);
		const auto room2 = find(&chain.overlay, QStringLiteral("Room 2"));
		chain.overlay.fetchMore(room2);
		const auto pc03 = chain.overlay.index(0, 0, room2);
		QCOMPARE(pc03.data().toString(), QStringLiteral("pc03"));

		QSignalSpy changes(&chain.overlay, &QAbstractItemModel::dataChanged);
		QVERIFY(chain.overlay.setData(pc03, QStringLiteral("Alice's PC"), Qt::DisplayRole));
		QCOMPARE(pc03.data().toString(), QStringLiteral("Alice's PC"));
		QVERIFY(chain.overlay.setData(pc03, QStringLiteral("Alice's PC"), Qt::DisplayRole));
		QVERIFY(chain.overlay.setData(pc03, QVariant(), Qt::DisplayRole));
		QCOMPARE(pc03.data().toString(), QStringLiteral("pc03"));
		QCOMPARE(changes.count(), 2);
		for (const auto& change : std::as_const(changes))
		{
			QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{Qt::DisplayRole});
		}

		// the same extra column value twice: one change
		changes.clear();
		QVERIFY(chain.overlay.setData(pc03.siblingAtColumn(1), QStringLiteral("alice"), Qt::DisplayRole));
		QVERIFY(chain.overlay.setData(pc03.siblingAtColumn(1), QStringLiteral("alice"), Qt::DisplayRole));
		QCOMPARE(changes.count(), 1);
		QVERIFY(chain.overlay.setData(pc03.siblingAtColumn(1), QStringLiteral("alice"), Qt::EditRole) == false);
	}

	void lazyLoading()
	{
		LazyDirectory directory;
		directory.update();
		NetworkObjectTreeModel tree(&directory);

		const auto empty = find(&tree, QStringLiteral("Empty"));
		QVERIFY(tree.hasChildren(empty));
		QVERIFY(tree.canFetchMore(empty));
		tree.fetchMore(empty);
		QVERIFY(tree.hasChildren(empty) == false);
		QVERIFY(tree.canFetchMore(empty) == false);

		// the checker fetches what it walks, so it starts once the unloaded state was seen
		const auto building = find(&tree, QStringLiteral("Building A"));
		QCOMPARE(tree.rowCount(building), 0);
		Tester tester(&tree, Tester::FailureReportingMode::QtTest);

		tree.fetchMore(building);
		QCOMPARE(tree.rowCount(building), 1);
		const auto room1 = tree.index(0, 0, building);
		QCOMPARE(room1.parent(), building);
		tree.fetchMore(room1);
		QCOMPARE(tree.rowCount(room1), 2);
		QCOMPARE(tree.index(1, 0, room1).parent(), room1);
	}

	void filter_data()
	{
		QTest::addColumn<QStringList>("groups");
		QTest::addColumn<QStringList>("excluded");
		QTest::addColumn<bool>("emptyGroupsExcluded");
		QTest::addColumn<QStringList>("shown");
		QTest::addColumn<QStringList>("hidden");

		QTest::newRow("Room 1 inside Building A")
			<< QStringList{"Room 1"} << QStringList{} << false
			<< QStringList{"Building A", "Room 1", "pc01", "pc02"} << QStringList{"Room 2", "pc03", "Empty", "Labelled"};
		QTest::newRow("pc01 excludes PC01 but not pc01:11100")
			<< QStringList{} << QStringList{"pc01"} << false << QStringList{"pc02", "pc03"} << QStringList{"pc01"};
		QTest::newRow("empty groups excluded, a label keeps its group")
			<< QStringList{} << QStringList{} << true << QStringList{"Labelled", "a label", "Room 2"}
			<< QStringList{"Empty"};
		QTest::newRow("empty groups kept") << QStringList{} << QStringList{} << false
										   << QStringList{"Empty", "Labelled", "pc01"} << QStringList{};
		QTest::newRow("a listed empty group shows with empty groups excluded")
			<< QStringList{"Empty"} << QStringList{} << true << QStringList{"Empty"} << QStringList{"Room 1", "pc03"};
	}

	void filter()
	{
		QFETCH(QStringList, groups);
		QFETCH(QStringList, excluded);
		QFETCH(bool, emptyGroupsExcluded);
		QFETCH(QStringList, shown);
		QFETCH(QStringList, hidden);

		LazyDirectory directory;
		directory.update();
		Chain chain(&directory);
		Tester tester(&chain.filter, Tester::FailureReportingMode::QtTest);
		chain.filter.setGroupFilter(groups);
		chain.filter.setComputerExcludeFilter(excluded);
		chain.filter.setEmptyGroupsExcluded(emptyGroupsExcluded);

		// the filter loads the groups it judges; the rest is loaded here so that nothing hides by not being loaded
		for (const auto* name : {"Building A", "Room 1", "Room 2", "Labelled"})
		{
			const auto group = find(&chain.filter, QString::fromLatin1(name));
			if (group.isValid() && chain.filter.canFetchMore(group))
			{
				chain.filter.fetchMore(group);
			}
		}

		for (const auto& name : shown)
		{
			QVERIFY2(find(&chain.filter, name).isValid(), qPrintable(name));
		}
		for (const auto& name : hidden)
		{
			QVERIFY2(find(&chain.filter, name).isValid() == false, qPrintable(name));
		}
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_NetworkObjectModels>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_NetworkObjectModels.moc"
