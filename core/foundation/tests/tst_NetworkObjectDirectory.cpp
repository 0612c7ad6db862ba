#include <functional>
#include <limits>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "NetworkObjectDirectory.h"

namespace {

// Bound for waiting on the directory's batched change notification.
constexpr int ChangeWaitTimeout = 5000;

class TestDirectory : public NetworkObjectDirectory
{
	Q_OBJECT
public:
	explicit TestDirectory(QObject* parent = nullptr) :
		NetworkObjectDirectory(parent)
	{
	}

	void update() override
	{
		++m_updateCount;
		if (m_onUpdate)
		{
			m_onUpdate(this);
		}
	}

	using NetworkObjectDirectory::addOrUpdateObject;
	using NetworkObjectDirectory::removeObjects;
	using NetworkObjectDirectory::replaceObjects;

	QTimer* updateTimer() const
	{
		return timer(false);
	}

	QTimer* changeTimer() const
	{
		return timer(true);
	}

	int m_updateCount{0};
	std::function<void(TestDirectory*)> m_onUpdate;

private:
	QTimer* timer(bool singleShot) const
	{
		for (auto* timer : findChildren<QTimer*>())
		{
			if (timer->isSingleShot() == singleShot)
			{
				return timer;
			}
		}
		return nullptr;
	}

};

struct DirectorySpies
{
	explicit DirectorySpies(NetworkObjectDirectory* directory) :
		aboutToBeInserted(directory, &NetworkObjectDirectory::objectsAboutToBeInserted),
		inserted(directory, &NetworkObjectDirectory::objectsInserted),
		aboutToBeRemoved(directory, &NetworkObjectDirectory::objectsAboutToBeRemoved),
		removed(directory, &NetworkObjectDirectory::objectsRemoved),
		changed(directory, &NetworkObjectDirectory::objectChanged)
	{
	}

	qsizetype structuralCount() const
	{
		return aboutToBeInserted.count() + inserted.count() + aboutToBeRemoved.count() + removed.count();
	}

	QSignalSpy aboutToBeInserted;
	QSignalSpy inserted;
	QSignalSpy aboutToBeRemoved;
	QSignalSpy removed;
	QSignalSpy changed;
};

NetworkObject location(const QString& name, const QString& directoryAddress = {})
{
	return NetworkObject(NetworkObject::Type::Location, name, {}, {}, directoryAddress);
}

NetworkObject host(const QString& name, const QString& address, const QString& directoryAddress = {})
{
	return NetworkObject(NetworkObject::Type::Host, name, address, {}, directoryAddress);
}

QStringList sortedNames(const NetworkObjectList& objects)
{
	QStringList names;
	for (const auto& object : objects)
	{
		names.append(object.name());
	}
	names.sort();
	return names;
}

}


class tst_NetworkObjectDirectory : public QObject
{
	Q_OBJECT
private:
	// root
	//   Room A: pc1, pc2, Group (pc3)
	//   Room B: pc4
	const NetworkObject m_root{NetworkObject::Type::Root};
	const NetworkObject m_roomA{location(QStringLiteral("Room A"), QStringLiteral("ou=a"))};
	const NetworkObject m_roomB{location(QStringLiteral("Room B"))};
	const NetworkObject m_group{NetworkObject::Type::DesktopGroup, QStringLiteral("Group")};
	const NetworkObject m_pc1{host(QStringLiteral("pc1"), QStringLiteral("10.0.0.1"), QStringLiteral("cn=pc1"))};
	const NetworkObject m_pc2{host(QStringLiteral("pc2"), QStringLiteral("10.0.0.2"))};
	const NetworkObject m_pc3{host(QStringLiteral("pc3"), QStringLiteral("10.0.0.3"))};
	const NetworkObject m_pc4{host(QStringLiteral("pc4"), QStringLiteral("10.0.0.4"))};

	void buildTree(TestDirectory* directory) const
	{
		directory->replaceObjects({m_roomA, m_roomB}, m_root);
		directory->replaceObjects({m_pc1, m_pc2, m_group}, m_roomA);
		directory->replaceObjects({m_pc3}, m_group);
		directory->replaceObjects({m_pc4}, m_roomB);
	}

	// Lets the change notification of the building pass, so that tests see only their own.
	static bool settle(TestDirectory* directory)
	{
		return QTest::qWaitFor([directory]() { return directory->changeTimer()->isActive() == false; },
							   ChangeWaitTimeout);
	}

private Q_SLOTS:
	void newDirectory()
	{
		TestDirectory directory;

		QCOMPARE(directory.rootId(), NetworkObject::ModelId(0));
		QCOMPARE(directory.childCount(0), 0);
		QCOMPARE(directory.hasObjects(), false);
		QCOMPARE(directory.object(0, 0).type(), NetworkObject::Type::Root);
		QCOMPARE(directory.object(4711, 0).type(), NetworkObject::Type::Root);
		QCOMPARE(directory.object(0, 12345).type(), NetworkObject::Type::None);
		QCOMPARE(directory.object(0, 12345).uid(), NetworkObject().uid());
		QCOMPARE(directory.parentId(0), NetworkObject::ModelId(0));
		QCOMPARE(directory.childId(0, 0), NetworkObject::ModelId(0));
		QCOMPARE(directory.index(0, 12345), -1);
		QVERIFY(directory.objects(m_root).isEmpty());
		QCOMPARE(directory.updateTimer()->isActive(), false);
		QCOMPARE(directory.changeTimer()->interval(), NetworkObjectDirectory::ChangeNotificationDelay);
	}

	void updateInterval_data()
	{
		QTest::addColumn<int>("seconds");
		QTest::addColumn<bool>("active");
		QTest::addColumn<int>("interval");

		QTest::newRow("below minimum stops") << 9 << false << 0;
		QTest::newRow("negative stops") << -5 << false << 0;
		QTest::newRow("minimum") << 10 << true << 10000;
		QTest::newRow("default") << 60 << true << 60000;
		QTest::newRow("too large for milliseconds") << std::numeric_limits<int>::max()
												   << true << std::numeric_limits<int>::max();
	}

	void updateInterval()
	{
		QFETCH(int, seconds);
		QFETCH(bool, active);
		QFETCH(int, interval);

		TestDirectory directory;
		directory.setUpdateInterval(30);
		QVERIFY(directory.updateTimer()->isActive());

		directory.setUpdateInterval(seconds);
		QCOMPARE(directory.updateTimer()->isActive(), active);
		if (active)
		{
			QCOMPARE(directory.updateTimer()->interval(), interval);
			QCOMPARE(directory.updateTimer()->isSingleShot(), false);
		}
	}

	void lookups()
	{
		TestDirectory directory;
		buildTree(&directory);

		const auto roomAId = m_roomA.modelId();
		const auto groupId = m_group.modelId();

		QVERIFY(directory.hasObjects());
		QCOMPARE(directory.childCount(0), 2);
		QCOMPARE(directory.childCount(roomAId), 3);
		QCOMPARE(directory.childCount(groupId), 1);
		QCOMPARE(directory.childCount(m_pc1.modelId()), 0);

		QCOMPARE(directory.childId(roomAId, 0), m_pc1.modelId());
		QCOMPARE(directory.childId(roomAId, 2), groupId);
		QCOMPARE(directory.childId(roomAId, -1), NetworkObject::ModelId(0));
		QCOMPARE(directory.childId(roomAId, 3), NetworkObject::ModelId(0));

		QCOMPARE(directory.index(0, m_roomB.modelId()), 1);
		QCOMPARE(directory.index(roomAId, m_pc2.modelId()), 1);
		QCOMPARE(directory.index(roomAId, m_pc4.modelId()), -1);

		QCOMPARE(directory.parentId(m_pc3.modelId()), groupId);
		QCOMPARE(directory.parentId(groupId), roomAId);
		QCOMPARE(directory.parentId(roomAId), NetworkObject::ModelId(0));
		QCOMPARE(directory.parentId(12345), NetworkObject::ModelId(0));

		// the directory fills in the parent uid of objects read without one
		const auto& storedPc3 = directory.object(groupId, m_pc3.modelId());
		QCOMPARE(storedPc3.name(), QStringLiteral("pc3"));
		QCOMPARE(storedPc3.parentUid(), m_group.uid());
		QCOMPARE(storedPc3.uid(), m_pc3.uid());
		QCOMPARE(directory.object(roomAId, m_pc3.modelId()).type(), NetworkObject::Type::None);

		QCOMPARE(directory.objects(m_roomA).size(), 3);
		QVERIFY(directory.objects(m_pc1).isEmpty());
	}

	void insertSignals()
	{
		TestDirectory directory;
		buildTree(&directory);
		QVERIFY(settle(&directory));
		DirectorySpies spies(&directory);

		int countWhenAnnounced = -1;
		connect(&directory, &NetworkObjectDirectory::objectsAboutToBeInserted, this, [&]() {
			countWhenAnnounced = directory.childCount(m_roomB.modelId());
		});

		const auto pc5 = host(QStringLiteral("pc5"), QStringLiteral("10.0.0.5"));
		directory.addOrUpdateObject(pc5, m_roomB);

		QCOMPARE(spies.aboutToBeInserted.count(), 1);
		QCOMPARE(spies.aboutToBeInserted.first().at(0).value<NetworkObject::ModelId>(), m_roomB.modelId());
		QCOMPARE(spies.aboutToBeInserted.first().at(1).toInt(), 1);
		QCOMPARE(spies.aboutToBeInserted.first().at(2).toInt(), 1);
		QCOMPARE(countWhenAnnounced, 1);
		QCOMPARE(spies.inserted.count(), 1);
		QCOMPARE(directory.childCount(m_roomB.modelId()), 2);

		// a change below a location is announced as a change of the location, later
		QCOMPARE(spies.changed.count(), 0);
		QVERIFY(spies.changed.wait(ChangeWaitTimeout));
		QCOMPARE(spies.changed.count(), 1);
		QCOMPARE(spies.changed.first().at(0).value<NetworkObject::ModelId>(), NetworkObject::ModelId(0));
		QCOMPARE(spies.changed.first().at(1).toInt(), 1);
	}

	void replaceWithSameObjects()
	{
		TestDirectory directory;
		buildTree(&directory);
		QVERIFY(settle(&directory));
		DirectorySpies spies(&directory);

		directory.replaceObjects({m_pc1, m_pc2, m_group}, m_roomA);
		directory.replaceObjects({m_roomA, m_roomB}, m_root);

		QCOMPARE(spies.structuralCount(), 0);
		QCOMPARE(directory.changeTimer()->isActive(), false);
		QCOMPARE(directory.childCount(m_group.modelId()), 1);
	}

	void renameHost_data()
	{
		QTest::addColumn<NetworkObject>("original");
		QTest::addColumn<NetworkObject>("renamed");
		QTest::addColumn<int>("insertions");
		QTest::addColumn<int>("removals");

		QTest::newRow("with directory address keeps uid")
			<< host(QStringLiteral("pc1"), QStringLiteral("10.0.0.1"), QStringLiteral("cn=pc1"))
			<< host(QStringLiteral("pc1-new"), QStringLiteral("10.0.0.1"), QStringLiteral("cn=pc1"))
			<< 0 << 0;
		QTest::newRow("without directory address gets new uid")
			<< host(QStringLiteral("pc2"), QStringLiteral("10.0.0.2"))
			<< host(QStringLiteral("pc2-new"), QStringLiteral("10.0.0.2"))
			<< 1 << 1;
	}

	void renameHost()
	{
		QFETCH(NetworkObject, original);
		QFETCH(NetworkObject, renamed);
		QFETCH(int, insertions);
		QFETCH(int, removals);

		TestDirectory directory;
		buildTree(&directory);
		QVERIFY(settle(&directory));
		DirectorySpies spies(&directory);

		const auto roomAId = m_roomA.modelId();
		NetworkObjectList hosts{m_pc1, m_pc2, m_group};
		hosts.replace(hosts.indexOf(original), renamed);
		directory.replaceObjects(hosts, m_roomA);

		QCOMPARE(spies.aboutToBeInserted.count(), insertions);
		QCOMPARE(spies.aboutToBeRemoved.count(), removals);
		if (insertions > 0)
		{
			// appended at the end, while the old entry still stands
			QCOMPARE(spies.aboutToBeInserted.first().at(1).toInt(), 3);
		}

		QCOMPARE(directory.childCount(roomAId), 3);
		QCOMPARE(directory.object(roomAId, renamed.modelId()).name(), renamed.name());

		QCOMPARE(spies.changed.count(), 0);
		QVERIFY(spies.changed.wait(ChangeWaitTimeout));
		QCOMPARE(directory.changeTimer()->isActive(), false);
		QCOMPARE(spies.changed.count(), 1);
		QCOMPARE(spies.changed.first().at(0).value<NetworkObject::ModelId>(), NetworkObject::ModelId(0));
		QCOMPARE(spies.changed.first().at(1).toInt(), directory.index(0, roomAId));
	}

	void burstOfChangesAnnouncedOnce()
	{
		TestDirectory directory;
		buildTree(&directory);
		QVERIFY(settle(&directory));
		DirectorySpies spies(&directory);

		directory.addOrUpdateObject(host(QStringLiteral("pc6"), QStringLiteral("10.0.0.6")), m_group);
		directory.addOrUpdateObject(host(QStringLiteral("pc7"), QStringLiteral("10.0.0.7")), m_group);
		QCOMPARE(spies.inserted.count(), 2);

		// the group and its location, each once, in the order of the last change: innermost first
		QTRY_VERIFY_WITH_TIMEOUT(directory.changeTimer()->isActive() == false, ChangeWaitTimeout);
		QCOMPARE(spies.changed.count(), 2);
		QCOMPARE(spies.changed.at(0).at(0).value<NetworkObject::ModelId>(), m_roomA.modelId());
		QCOMPARE(spies.changed.at(0).at(1).toInt(), 2);
		QCOMPARE(spies.changed.at(1).at(0).value<NetworkObject::ModelId>(), NetworkObject::ModelId(0));
		QCOMPARE(spies.changed.at(1).at(1).toInt(), 0);
	}

	void changesBelowRootNotAnnounced()
	{
		TestDirectory directory;
		DirectorySpies spies(&directory);

		directory.addOrUpdateObject(m_roomA, m_root);
		directory.addOrUpdateObject(location(QStringLiteral("Room A renamed"), QStringLiteral("ou=a")), m_root);
		directory.removeObjects(m_root, [](const NetworkObject&) { return true; });

		QCOMPARE(spies.aboutToBeInserted.count(), 1);
		QCOMPARE(spies.removed.count(), 1);
		QCOMPARE(directory.changeTimer()->isActive(), false);
		QCOMPARE(spies.changed.count(), 0);
	}

	void addWithoutParentList_data()
	{
		QTest::addColumn<NetworkObject>("parent");

		QTest::newRow("unknown location") << location(QStringLiteral("nowhere"));
		QTest::newRow("host") << m_pc1;
	}

	void addWithoutParentList()
	{
		QFETCH(NetworkObject, parent);

		TestDirectory directory;
		buildTree(&directory);
		QVERIFY(settle(&directory));
		DirectorySpies spies(&directory);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^parent .* does not exist for object ")));
		directory.addOrUpdateObject(host(QStringLiteral("stray"), QStringLiteral("10.0.0.9")), parent);

		QCOMPARE(spies.structuralCount(), 0);
		QCOMPARE(directory.changeTimer()->isActive(), false);
		QVERIFY(directory.queryObjects(NetworkObject::Type::Host, NetworkObject::Attribute::Name,
									   QStringLiteral("stray")).isEmpty());
	}

	// Removing a location takes its whole subtree along: nothing below it is found any more.
	void removeSubtree()
	{
		TestDirectory directory;
		buildTree(&directory);
		QVERIFY(settle(&directory));
		DirectorySpies spies(&directory);

		const auto groupId = m_group.modelId();
		const auto storedPc3 = directory.object(groupId, m_pc3.modelId());
		QCOMPARE(directory.queryParents(storedPc3).size(), 2);

		directory.removeObjects(m_root, [this](const NetworkObject& object) { return object == m_roomA; });

		QCOMPARE(spies.aboutToBeRemoved.count(), 1);
		QCOMPARE(spies.aboutToBeRemoved.first().at(0).value<NetworkObject::ModelId>(), NetworkObject::ModelId(0));
		QCOMPARE(spies.aboutToBeRemoved.first().at(1).toInt(), 0);
		QCOMPARE(spies.removed.count(), 1);

		QCOMPARE(directory.childCount(m_roomA.modelId()), 0);
		QCOMPARE(directory.childCount(groupId), 0);
		QCOMPARE(directory.parentId(m_pc3.modelId()), NetworkObject::ModelId(0));
		QCOMPARE(directory.object(groupId, m_pc3.modelId()).type(), NetworkObject::Type::None);

		QCOMPARE(sortedNames(directory.queryObjects(NetworkObject::Type::None, NetworkObject::Attribute::None, {})),
				 QStringList({QStringLiteral("Room B"), QStringLiteral("pc4")}));
		QVERIFY(directory.queryObjects(NetworkObject::Type::Host, NetworkObject::Attribute::Name,
									   QStringLiteral("pc3")).isEmpty());
		QVERIFY(directory.queryParents(directory.object(0, m_roomB.modelId())).isEmpty());
		QVERIFY(directory.queryParents(storedPc3).isEmpty());
		QVERIFY(directory.queryObjectAttribute(m_pc3.uid(), NetworkObject::Attribute::Name).isValid() == false);

		// coming back, the location starts empty instead of bringing back its old descendants
		directory.addOrUpdateObject(m_roomA, m_root);
		directory.addOrUpdateObject(m_group, m_roomA);
		QCOMPARE(directory.childCount(m_roomA.modelId()), 1);
		QCOMPARE(directory.childCount(groupId), 0);

		directory.removeObjects(m_root, [](const NetworkObject&) { return true; });
		QCOMPARE(directory.hasObjects(), false);
	}

	// A change queued for an object that is removed before the announcement yields no row.
	void changeOfRemovedObjectNotAnnounced()
	{
		TestDirectory directory;
		buildTree(&directory);
		QVERIFY(settle(&directory));
		DirectorySpies spies(&directory);

		directory.addOrUpdateObject(host(QStringLiteral("pc8"), QStringLiteral("10.0.0.8")), m_group);
		directory.addOrUpdateObject(host(QStringLiteral("pc9"), QStringLiteral("10.0.0.9")), m_roomB);
		directory.removeObjects(m_root, [this](const NetworkObject& object) { return object == m_roomA; });

		QTRY_VERIFY_WITH_TIMEOUT(directory.changeTimer()->isActive() == false, ChangeWaitTimeout);
		QCOMPARE(spies.changed.count(), 1);
		QCOMPARE(spies.changed.first().at(0).value<NetworkObject::ModelId>(), NetworkObject::ModelId(0));
		QCOMPARE(spies.changed.first().at(1).toInt(), 0);
	}

	void queryObjects_data()
	{
		QTest::addColumn<NetworkObject::Type>("type");
		QTest::addColumn<NetworkObject::Attribute>("attribute");
		QTest::addColumn<QVariant>("value");
		QTest::addColumn<QStringList>("names");

		QTest::newRow("everything") << NetworkObject::Type::None << NetworkObject::Attribute::None << QVariant()
									<< QStringList({QStringLiteral("Group"), QStringLiteral("Room A"),
													QStringLiteral("Room B"), QStringLiteral("pc1"),
													QStringLiteral("pc2"), QStringLiteral("pc3"),
													QStringLiteral("pc4")});
		QTest::newRow("all locations") << NetworkObject::Type::Location << NetworkObject::Attribute::None << QVariant()
									   << QStringList({QStringLiteral("Room A"), QStringLiteral("Room B")});
		QTest::newRow("location by name ignoring case")
			<< NetworkObject::Type::Location << NetworkObject::Attribute::Name << QVariant(QStringLiteral("room b"))
			<< QStringList({QStringLiteral("Room B")});
		QTest::newRow("host by address") << NetworkObject::Type::Host << NetworkObject::Attribute::HostAddress
										 << QVariant(QStringLiteral("10.0.0.3")) << QStringList({QStringLiteral("pc3")});
		QTest::newRow("any type by directory address")
			<< NetworkObject::Type::None << NetworkObject::Attribute::DirectoryAddress
			<< QVariant(QStringLiteral("OU=A")) << QStringList({QStringLiteral("Room A")});
		QTest::newRow("name of another type") << NetworkObject::Type::Host << NetworkObject::Attribute::Name
											  << QVariant(QStringLiteral("Room A")) << QStringList();
		QTest::newRow("type attribute") << NetworkObject::Type::None << NetworkObject::Attribute::Type
										<< QVariant::fromValue(NetworkObject::Type::DesktopGroup)
										<< QStringList({QStringLiteral("Group")});
	}

	void queryObjects()
	{
		QFETCH(NetworkObject::Type, type);
		QFETCH(NetworkObject::Attribute, attribute);
		QFETCH(QVariant, value);
		QFETCH(QStringList, names);

		// a fresh directory reads its source before answering
		TestDirectory directory;
		directory.m_onUpdate = [this](TestDirectory* d) { buildTree(d); };

		QCOMPARE(sortedNames(directory.queryObjects(type, attribute, value)), names);
		QCOMPARE(directory.m_updateCount, 1);

		directory.queryObjects(type, attribute, value);
		QCOMPARE(directory.m_updateCount, 1);
	}

	// a computer entered without address must not turn up for whatever address is asked for
	void hostWithoutAddress_data()
	{
		QTest::addColumn<QString>("address");
		QTest::addColumn<QStringList>("names");

		QTest::newRow("known address") << QStringLiteral("10.0.0.5") << QStringList({QStringLiteral("pc5")});
		QTest::newRow("unknown address") << QStringLiteral("10.0.0.9") << QStringList();
		QTest::newRow("empty address") << QString() << QStringList();
	}

	void hostWithoutAddress()
	{
		QFETCH(QString, address);
		QFETCH(QStringList, names);

		const auto roomC = location(QStringLiteral("Room C"));
		TestDirectory directory;
		directory.m_onUpdate = [&roomC](TestDirectory* d) {
			d->replaceObjects({roomC}, NetworkObject(NetworkObject::Type::Root));
			d->replaceObjects({host(QStringLiteral("unaddressed"), {}), host(QStringLiteral("pc5"), QStringLiteral("10.0.0.5"))},
							  roomC);
		};

		QCOMPARE(sortedNames(directory.queryObjects(NetworkObject::Type::Host, NetworkObject::Attribute::HostAddress,
													address)), names);
		// other attributes still find it
		QCOMPARE(sortedNames(directory.queryObjects(NetworkObject::Type::Host, NetworkObject::Attribute::Name,
													QStringLiteral("unaddressed"))),
				 QStringList({QStringLiteral("unaddressed")}));
	}

	void queryParents()
	{
		TestDirectory directory;
		directory.m_onUpdate = [this](TestDirectory* d) { buildTree(d); };

		const NetworkObject pc3WithParent(NetworkObject::Type::Host, m_pc3.name(), m_pc3.hostAddress(), {}, {},
										  m_pc3.uid(), m_group.uid());
		const auto parents = directory.queryParents(pc3WithParent);
		QCOMPARE(directory.m_updateCount, 1);
		QCOMPARE(parents.size(), 2);
		QCOMPARE(parents.at(0).name(), QStringLiteral("Room A"));
		QCOMPARE(parents.at(1).name(), QStringLiteral("Group"));

		const auto& storedPc1 = directory.object(m_roomA.modelId(), m_pc1.modelId());
		QCOMPARE(sortedNames(directory.queryParents(storedPc1)), QStringList({QStringLiteral("Room A")}));
		QVERIFY(directory.queryParents(directory.object(0, m_roomA.modelId())).isEmpty());
		QVERIFY(directory.queryParents(m_root).isEmpty());

		// two objects naming each other as parent must not hang the walk
		const auto firstUid = QUuid::createUuid();
		const auto secondUid = QUuid::createUuid();
		const NetworkObject first(NetworkObject::Type::Location, QStringLiteral("first"), {}, {}, {},
								  firstUid, secondUid);
		const NetworkObject second(NetworkObject::Type::Location, QStringLiteral("second"), {}, {}, {},
								   secondUid, firstUid);
		directory.addOrUpdateObject(first, m_root);
		directory.addOrUpdateObject(second, m_root);
		// a copy of the limit: a reference to the member would have to come from the library, which Windows does not export
		QCOMPARE(directory.queryParents(first).size(), int(NetworkObjectDirectory::MaximumParentDepth));
	}

	void queryObjectAttribute()
	{
		TestDirectory directory;
		QVERIFY(directory.queryObjectAttribute(m_pc1.uid(), NetworkObject::Attribute::Name).isValid() == false);
		QCOMPARE(directory.m_updateCount, 0);

		buildTree(&directory);
		QCOMPARE(directory.queryObjectAttribute(m_pc2.uid(), NetworkObject::Attribute::HostAddress).toString(),
				 QStringLiteral("10.0.0.2"));
		QCOMPARE(directory.queryObjectAttribute(m_pc3.uid(), NetworkObject::Attribute::ParentUid).toUuid(),
				 m_group.uid());
	}

	void fetchObjects()
	{
		TestDirectory directory;
		directory.m_onUpdate = [this](TestDirectory* d) { buildTree(d); };

		directory.fetchObjects(m_root);
		QCOMPARE(directory.m_updateCount, 1);
		QCOMPARE(directory.childCount(0), 2);

		directory.fetchObjects(m_roomA);
		QCOMPARE(directory.m_updateCount, 1);
		QVERIFY(directory.object(0, m_roomA.modelId()).isPopulated());
		QCOMPARE(directory.object(0, m_roomB.modelId()).isPopulated(), false);

		// an update of the location in place keeps what the directory knows about its children
		directory.addOrUpdateObject(location(QStringLiteral("Room A renamed"), QStringLiteral("ou=a")), m_root);
		QCOMPARE(directory.object(0, m_roomA.modelId()).name(), QStringLiteral("Room A renamed"));
		QVERIFY(directory.object(0, m_roomA.modelId()).isPopulated());
		QCOMPARE(directory.childCount(m_roomA.modelId()), 3);
	}
};


QTEST_GUILESS_MAIN(tst_NetworkObjectDirectory)
#include "tst_NetworkObjectDirectory.moc"
