// Check boxes over a small tree: propagation up and down, insertion, saving and loading by uid.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>

#include "CheckableItemProxyModel.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"

namespace {

using Type = NetworkObject::Type;

// Building > Room 1 > pc1 pc2 pc3; Building > Room 2 > a label, pcA, pcB; and an empty Room 3 on top.
class CheckableTree
{
public:
	CheckableTree() :
		m_proxy(NetworkObjectModel::UidRole)
	{
		auto* building = add(nullptr, QStringLiteral("Building"), Type::Location);
		auto* room1 = add(building, QStringLiteral("Room 1"), Type::Location);
		for (const auto* name : {"pc1", "pc2", "pc3"})
		{
			add(room1, QString::fromLatin1(name), Type::Host);
		}
		auto* room2 = add(building, QStringLiteral("Room 2"), Type::Location);
		add(room2, QStringLiteral("label"), Type::Label);
		add(room2, QStringLiteral("pcA"), Type::Host);
		add(room2, QStringLiteral("pcB"), Type::Host);
		add(nullptr, QStringLiteral("Room 3"), Type::Location);

		m_filter.setSourceModel(&m_source);
		m_filter.setRecursiveFilteringEnabled(false);
		m_proxy.setException(NetworkObjectModel::TypeRole, QVariant::fromValue(Type::Label));
		m_proxy.setSourceModel(&m_filter);
	}

	QStandardItem* add(QStandardItem* parent, const QString& name, Type type)
	{
		auto* item = new QStandardItem(name);
		const auto uid = QUuid::createUuid();
		item->setData(uid, NetworkObjectModel::UidRole);
		item->setData(QVariant::fromValue(type), NetworkObjectModel::TypeRole);
		m_uids[name] = uid;
		m_items[name] = item;
		(parent ? parent : m_source.invisibleRootItem())->appendRow(item);
		return item;
	}

	QModelIndex index(const QString& name) const
	{
		const auto matches = m_proxy.match(m_proxy.index(0, 0), Qt::DisplayRole, name, 1,
										   Qt::MatchExactly | Qt::MatchRecursive);
		return matches.isEmpty() ? QModelIndex() : matches.first();
	}

	int state(const QString& name) const
	{
		const auto value = index(name).data(Qt::CheckStateRole);
		return value.isValid() ? value.toInt() : -1;
	}

	bool set(const QString& name, int state)
	{
		return m_proxy.setData(index(name), state, Qt::CheckStateRole);
	}

	QString uidText(const QString& name) const
	{
		return m_uids.value(name).toString(QUuid::WithBraces);
	}

	QStandardItemModel m_source;
	QSortFilterProxyModel m_filter;
	CheckableItemProxyModel m_proxy;
	QHash<QString, QUuid> m_uids;
	QHash<QString, QStandardItem*> m_items;
};

// "name=state" pairs
QList<std::pair<QString, int>> parsePairs(const QStringList& pairs)
{
	QList<std::pair<QString, int>> result;
	for (const auto& pair : pairs)
	{
		const auto parts = pair.split(QLatin1Char('='));
		result.append({parts.value(0), parts.value(1).toInt()});
	}
	return result;
}

}

class tst_CheckableItemProxyModel : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void propagation_data()
	{
		QTest::addColumn<QStringList>("actions");
		QTest::addColumn<QStringList>("expected");

		QTest::newRow("a location of three checked")
			<< QStringList{"Room 1=2"} << QStringList{"Room 1=2", "pc1=2", "pc2=2", "pc3=2", "Building=1", "Room 2=0"};
		QTest::newRow("one of three unchecked again")
			<< QStringList{"Room 1=2", "pc2=0"} << QStringList{"Room 1=1", "Building=1", "pc1=2", "pc2=0"};
		QTest::newRow("the last checked computer unchecked")
			<< QStringList{"pc1=2", "pc1=0"} << QStringList{"Room 1=0", "Building=0"};
		QTest::newRow("a label counts as unchecked")
			<< QStringList{"pcA=2", "pcB=2"} << QStringList{"Room 2=1", "label=-1", "Building=1"};
		QTest::newRow("the location of the label checked itself")
			<< QStringList{"pcA=2", "pcB=2", "Room 2=2"} << QStringList{"Room 2=2", "pcA=2", "Building=1"};
		QTest::newRow("both rooms checked check the building")
			<< QStringList{"Room 1=2", "Room 2=2"} << QStringList{"Building=2", "Room 3=0"};
		QTest::newRow("the building unchecked unchecks all below")
			<< QStringList{"Building=2", "Building=0"} << QStringList{"Room 1=0", "pc3=0", "pcB=0"};
		QTest::newRow("a check state as enumerator value and as junk")
			<< QStringList{"pc1=2", "pc2=7"} << QStringList{"pc1=2", "pc2=0", "Room 1=1"};
	}

	void propagation()
	{
		QFETCH(QStringList, actions);
		QFETCH(QStringList, expected);

		CheckableTree tree;
		QAbstractItemModelTester tester(&tree.m_proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

		for (const auto& [name, state] : parsePairs(actions))
		{
			QVERIFY(tree.set(name, state));
		}
		for (const auto& [name, state] : parsePairs(expected))
		{
			QVERIFY2(tree.state(name) == state, qPrintable(QStringLiteral("%1 reads %2").arg(name).arg(tree.state(name))));
		}
	}

	void sameStateTwiceEmitsOnce()
	{
		CheckableTree tree;
		QSignalSpy changes(&tree.m_proxy, &QAbstractItemModel::dataChanged);

		QVERIFY(tree.set(QStringLiteral("pc1"), Qt::Checked));
		const auto first = changes.count();
		QVERIFY(first > 0);
		QVERIFY(tree.set(QStringLiteral("pc1"), Qt::Checked));
		QCOMPARE(changes.count(), first);
		for (const auto& change : std::as_const(changes))
		{
			QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{Qt::CheckStateRole});
		}
	}

	void labelsHaveNoCheckBox()
	{
		CheckableTree tree;
		QVERIFY(tree.index(QStringLiteral("label")).flags().testFlag(Qt::ItemIsUserCheckable) == false);
		QVERIFY(tree.index(QStringLiteral("pcA")).flags().testFlag(Qt::ItemIsUserCheckable));
		QVERIFY(tree.index(QStringLiteral("label")).data(Qt::CheckStateRole).isValid() == false);
	}

	void insertedRows()
	{
		CheckableTree tree;
		QAbstractItemModelTester tester(&tree.m_proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

		// below a checked location a new computer starts checked
		QVERIFY(tree.set(QStringLiteral("Room 1"), Qt::Checked));
		tree.add(tree.m_items.value(QStringLiteral("Room 1")), QStringLiteral("pc4"), Type::Host);
		QCOMPARE(tree.state(QStringLiteral("pc4")), int(Qt::Checked));
		QCOMPARE(tree.state(QStringLiteral("Room 1")), int(Qt::Checked));

		// a computer that was stored as checked before it appeared lifts its unchecked location
		const auto lateUid = QUuid::createUuid();
		tree.m_proxy.loadStates(QJsonArray{lateUid.toString(QUuid::WithBraces)});
		QCOMPARE(tree.state(QStringLiteral("Room 2")), int(Qt::Unchecked));
		auto* late = new QStandardItem(QStringLiteral("late"));
		late->setData(lateUid, NetworkObjectModel::UidRole);
		late->setData(QVariant::fromValue(Type::Host), NetworkObjectModel::TypeRole);
		tree.m_items.value(QStringLiteral("Room 2"))->appendRow(late);
		QCOMPARE(tree.state(QStringLiteral("late")), int(Qt::Checked));
		QCOMPARE(tree.state(QStringLiteral("Room 2")), int(Qt::PartiallyChecked));
		QCOMPARE(tree.state(QStringLiteral("Building")), int(Qt::PartiallyChecked));
	}

	void loadStates_data()
	{
		QTest::addColumn<QStringList>("names");
		QTest::addColumn<QStringList>("expected");
		// what saving gives afterwards
		QTest::addColumn<QStringList>("saved");

		QTest::newRow("one computer of three") << QStringList{"pc2"}
											   << QStringList{"pc2=2", "pc1=0", "Room 1=1", "Building=1"}
											   << QStringList{"pc2"};
		QTest::newRow("all of a location") << QStringList{"pc1", "pc2", "pc3"} << QStringList{"Room 1=2", "Building=1"}
										   << QStringList{"pc1", "pc2", "pc3", "Room 1"};
		QTest::newRow("a location with its children") << QStringList{"Room 1", "pc1", "pc2", "pc3"}
													   << QStringList{"Room 1=2", "pc3=2"}
													   << QStringList{"pc1", "pc2", "pc3", "Room 1"};
		QTest::newRow("a string that is no uid") << QStringList{"no uid"}
												 << QStringList{"pc1=0", "Room 1=0", "Building=0", "Room 3=0"}
												 << QStringList{};
	}

	void loadStates()
	{
		QFETCH(QStringList, names);
		QFETCH(QStringList, expected);
		QFETCH(QStringList, saved);

		CheckableTree tree;
		QAbstractItemModelTester tester(&tree.m_proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

		QJsonArray states;
		for (const auto& name : names)
		{
			states.append(tree.m_uids.contains(name) ? tree.uidText(name) : name);
		}

		// views must not hear of single changes while the model is reset
		QSignalSpy changes(&tree.m_proxy, &QAbstractItemModel::dataChanged);
		QSignalSpy resets(&tree.m_proxy, &QAbstractItemModel::modelReset);
		tree.m_proxy.loadStates(states);
		QCOMPARE(changes.count(), 0);
		QCOMPARE(resets.count(), 1);

		for (const auto& [name, state] : parsePairs(expected))
		{
			QVERIFY2(tree.state(name) == state, qPrintable(QStringLiteral("%1 reads %2").arg(name).arg(tree.state(name))));
		}

		// braced uids of what is checked, without the null uid of junk
		QStringList savedUids;
		for (const auto& value : tree.m_proxy.saveStates())
		{
			savedUids.append(value.toString());
		}
		QStringList expectedUids;
		for (const auto& name : saved)
		{
			expectedUids.append(tree.uidText(name));
		}
		savedUids.sort();
		expectedUids.sort();
		QCOMPARE(savedUids, expectedUids);
	}

	void saveStatesKeepsUnreachableItems()
	{
		CheckableTree tree;
		QVERIFY(tree.set(QStringLiteral("Room 2"), Qt::Checked));
		QVERIFY(tree.set(QStringLiteral("pc1"), Qt::Checked));
		const auto pcA = tree.uidText(QStringLiteral("pcA"));
		const auto pc1 = tree.uidText(QStringLiteral("pc1"));
		const auto notLoaded = QUuid::createUuid().toString(QUuid::WithBraces);

		// Room 2 hidden by the filter, and a uid of a directory that did not answer this run
		tree.m_proxy.loadStates(QJsonArray{pcA, pc1, notLoaded});
		tree.m_filter.setFilterRegularExpression(QStringLiteral("^(?!Room 2$).*$"));
		QVERIFY(tree.index(QStringLiteral("pcA")).isValid() == false);

		auto saved = tree.m_proxy.saveStates().toVariantList();
		QVERIFY(saved.contains(pcA));
		QVERIFY(saved.contains(pc1));
		QVERIFY(saved.contains(notLoaded));
		// a partially checked location follows from its children and is not saved
		QVERIFY(saved.contains(tree.uidText(QStringLiteral("Room 1"))) == false);

		// an unchecked uid is dropped
		QVERIFY(tree.set(QStringLiteral("pc1"), Qt::Unchecked));
		saved = tree.m_proxy.saveStates().toVariantList();
		QVERIFY(saved.contains(pc1) == false);
		QVERIFY(saved.contains(pcA));
	}
};

QTEST_GUILESS_MAIN(tst_CheckableItemProxyModel)

#include "tst_CheckableItemProxyModel.moc"
