// Extra columns over a standard item tree: structure of the extra cells, their data, and persistent
// indexes across the source's changes.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "ExtraColumnsProxyModel.h"

namespace {

// Column n of the extras shows "<name of the row> n"; the second extra column can be written.
class TextColumns : public ExtraColumnsProxyModel
{
public:
	TextColumns()
	{
		appendColumn(QStringLiteral("First"));
		appendColumn(QStringLiteral("Second"));
	}

	QVariant extraColumnData(const QModelIndex& parent, int row, int extraColumn, int role) const override
	{
		if (role != Qt::DisplayRole)
		{
			return {};
		}
		const auto name = index(row, 0, parent).data().toString();
		return m_written.value({name, extraColumn}, QStringLiteral("%1 %2").arg(name).arg(extraColumn));
	}

	bool setExtraColumnData(const QModelIndex& parent, int row, int extraColumn, const QVariant& data,
							int role) override
	{
		if (extraColumn != 1 || role != Qt::EditRole)
		{
			return false;
		}
		m_written[{index(row, 0, parent).data().toString(), extraColumn}] = data.toString();
		extraColumnDataChanged(parent, row, extraColumn, {Qt::DisplayRole});
		return true;
	}

private:
	QHash<std::pair<QString, int>, QString> m_written;
};

// two source columns; "top b" holds two children, which hold one grandchild each
void fill(QStandardItemModel& model)
{
	model.setColumnCount(2);
	for (const auto* name : {"top c", "top a", "top b"})
	{
		const auto text = QString::fromLatin1(name);
		QList<QStandardItem*> row{new QStandardItem(text), new QStandardItem(text + QStringLiteral(" source"))};
		model.appendRow(row);
	}
	auto* parent = model.item(2);
	for (const auto* name : {"child y", "child x"})
	{
		const auto text = QString::fromLatin1(name);
		auto* child = new QStandardItem(text);
		parent->appendRow({child, new QStandardItem(text + QStringLiteral(" source"))});
		child->appendRow({new QStandardItem(text + QStringLiteral(" grandchild")),
						  new QStandardItem(text + QStringLiteral(" grandchild source"))});
	}
}

}

class tst_ExtraColumnsProxyModel : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void extraCells_data()
	{
		QTest::addColumn<QStringList>("path");
		QTest::addColumn<QString>("name");

		QTest::newRow("top level") << QStringList{} << QStringLiteral("top a");
		QTest::newRow("second level") << QStringList{"top b"} << QStringLiteral("child x");
		QTest::newRow("third level") << QStringList{"top b", "child y"} << QStringLiteral("child y grandchild");
	}

	void extraCells()
	{
		QFETCH(QStringList, path);
		QFETCH(QString, name);

		QStandardItemModel source;
		fill(source);
		TextColumns proxy;
		proxy.setSourceModel(&source);
		QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

		QModelIndex parent;
		for (const auto& step : path)
		{
			parent = proxy.match(proxy.index(0, 0, parent), Qt::DisplayRole, step, 1, Qt::MatchExactly).value(0);
			QVERIFY(parent.isValid());
		}
		const auto nameCell = proxy.match(proxy.index(0, 0, parent), Qt::DisplayRole, name, 1, Qt::MatchExactly).value(0);
		QVERIFY(nameCell.isValid());
		QCOMPARE(proxy.columnCount(parent), 4);

		for (int extraColumn = 0; extraColumn < 2; ++extraColumn)
		{
			const auto cell = proxy.index(nameCell.row(), 2 + extraColumn, parent);
			QVERIFY(cell.isValid());
			QCOMPARE(cell.data().toString(), QStringLiteral("%1 %2").arg(name).arg(extraColumn));
			QCOMPARE(cell.parent(), parent);
			QCOMPARE(nameCell.sibling(nameCell.row(), 2 + extraColumn), cell);
			QCOMPARE(cell.sibling(cell.row(), 0), nameCell);
			QVERIFY(proxy.mapToSource(cell).isValid() == false);
			QCOMPARE(proxy.flags(cell), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
			QCOMPARE(proxy.rowCount(cell), 0);
			QCOMPARE(proxy.columnCount(cell), 0);
			QVERIFY(proxy.hasChildren(cell) == false);
			QVERIFY(proxy.index(0, 0, cell).isValid() == false);
		}

		// source cells stay the source's
		QCOMPARE(proxy.index(nameCell.row(), 1, parent).data().toString(), name + QStringLiteral(" source"));
		QCOMPARE(proxy.mapToSource(nameCell).data().toString(), name);
		QVERIFY(proxy.index(nameCell.row(), 4, parent).isValid() == false);
	}

	void headers()
	{
		QStandardItemModel source;
		fill(source);
		source.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Address")});
		TextColumns proxy;
		proxy.setSourceModel(&source);

		QCOMPARE(proxy.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
		QCOMPARE(proxy.headerData(2, Qt::Horizontal).toString(), QStringLiteral("First"));
		QCOMPARE(proxy.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Second"));
		QVERIFY(proxy.headerData(3, Qt::Horizontal, Qt::ToolTipRole).isValid() == false);
	}

	void writtenExtraData()
	{
		QStandardItemModel source;
		fill(source);
		TextColumns proxy;
		proxy.setSourceModel(&source);
		QSignalSpy changes(&proxy, &QAbstractItemModel::dataChanged);

		const auto child = proxy.index(1, 3, proxy.index(2, 0));
		QVERIFY(proxy.setData(child, QStringLiteral("written")));
		QCOMPARE(child.data().toString(), QStringLiteral("written"));
		QCOMPARE(changes.count(), 1);
		QCOMPARE(changes.first().at(0).toModelIndex(), child);
		QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{Qt::DisplayRole});

		QVERIFY(proxy.setData(proxy.index(1, 2, proxy.index(2, 0)), QStringLiteral("refused")) == false);
	}

	// sorting the source lays it out anew; persistent cells, extra ones too, follow their rows
	void persistentIndexesAcrossChanges()
	{
		QStandardItemModel source;
		fill(source);
		TextColumns proxy;
		proxy.setSourceModel(&source);
		QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

		const QPersistentModelIndex topB(proxy.index(2, 3));
		const QPersistentModelIndex childX(proxy.index(1, 2, proxy.index(2, 0)));
		const QPersistentModelIndex topASource(proxy.index(1, 1));
		QCOMPARE(topB.data().toString(), QStringLiteral("top b 1"));

		QSignalSpy layoutChanges(&proxy, &QAbstractItemModel::layoutChanged);
		source.sort(0);
		QCOMPARE(layoutChanges.count(), 1);

		QCOMPARE(topB.row(), 1);
		QCOMPARE(topB.column(), 3);
		QCOMPARE(topB.data().toString(), QStringLiteral("top b 1"));
		QCOMPARE(childX.row(), 0);
		QCOMPARE(childX.parent(), proxy.index(1, 0));
		QCOMPARE(childX.data().toString(), QStringLiteral("child x 0"));
		QCOMPARE(topASource.row(), 0);
		QCOMPARE(topASource.data().toString(), QStringLiteral("top a source"));

		// rows inserted before it and removed before it move it, too
		source.insertRow(0, {new QStandardItem(QStringLiteral("new")), new QStandardItem()});
		QCOMPARE(topB.row(), 2);
		QCOMPARE(topB.data().toString(), QStringLiteral("top b 1"));
		source.removeRows(0, 2);
		QCOMPARE(topB.row(), 0);
		QCOMPARE(topB.data().toString(), QStringLiteral("top b 1"));
		QVERIFY(topASource.isValid() == false);

		// a row that goes takes its extra cells
		source.removeRow(0);
		QVERIFY(topB.isValid() == false);
		QVERIFY(childX.isValid() == false);
	}
};

QTEST_GUILESS_MAIN(tst_ExtraColumnsProxyModel)

#include "tst_ExtraColumnsProxyModel.moc"
