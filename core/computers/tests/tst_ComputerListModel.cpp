// The console's computer list model base: the presentation settings it reads once, its item flags and drag and drop.
#include <QCoreApplication>
#include <QMimeData>
#include <QTest>

#include <memory>

#include "ComputerListModel.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

constexpr int RowCount = 3;

const QString Group = QStringLiteral("Master");

// in the order the model reads them
const QStringList Keys{
	QStringLiteral("ComputerDisplayRoleContent"),
	QStringLiteral("ComputerUidRoleContent"),
	QStringLiteral("ComputerMonitoringGridSizingMode"),
	QStringLiteral("ComputerMonitoringVisibilityMode"),
	QStringLiteral("ComputerMonitoringSortOrder"),
	QStringLiteral("ComputerMonitoringAspectRatio"),
};

// The rows and data a derived model has to supply; everything else is the base's.
class ListModel : public ComputerListModel
{
public:
	using ComputerListModel::ComputerListModel;

	int rowCount(const QModelIndex& parent = {}) const override
	{
		return parent.isValid() ? 0 : RowCount;
	}

	QVariant data(const QModelIndex& index, int role) const override
	{
		if (index.isValid() && role == Qt::DisplayRole)
		{
			return QStringLiteral("computer %1").arg(index.row());
		}
		return {};
	}
};

QList<int> choices(const ComputerListModel& model)
{
	return {int(model.displayRoleContent()), int(model.uidRoleContent()), int(model.gridSizingMode()),
			int(model.visibilityMode()), int(model.sortOrder()), int(model.aspectRatio())};
}

}


class tst_ComputerListModel : public QObject
{
	Q_OBJECT
public:
	explicit tst_ComputerListModel(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void cleanup()
	{
		for (const auto& key : Keys)
		{
			TalvoCore::config().removeValue(key, Group);
		}
	}

	void defaultsWithNothingStored()
	{
		const ListModel model;
		QCOMPARE(model.displayRoleContent(), ComputerListModel::DisplayRoleContent::UserAndComputerName);
		QCOMPARE(model.uidRoleContent(), ComputerListModel::UidRoleContent::NetworkObjectUid);
		QCOMPARE(model.gridSizingMode(), ComputerListModel::GridSizingMode::FullLengthLabels);
		QCOMPARE(model.visibilityMode(), ComputerListModel::VisibilityMode::Normal);
		QCOMPARE(model.sortOrder(), ComputerListModel::SortOrder::ComputerAndUserName);
		QCOMPARE(model.aspectRatio(), ComputerListModel::AspectRatio::Auto);
	}

	void storedValue_data()
	{
		QTest::addColumn<int>("setting");
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<int>("expected");

		QTest::newRow("display role content as integer") << 0 << QVariant(2) << 2;
		QTest::newRow("display role content as name") << 0 << QVariant(QStringLiteral("UserName")) << 1;
		QTest::newRow("uid role content as name") << 1 << QVariant(QStringLiteral("SessionMetaDataHash")) << 1;
		QTest::newRow("grid sizing mode as integer text from a file") << 2 << QVariant(QStringLiteral("1")) << 1;
		QTest::newRow("visibility mode as enumerator")
			<< 3 << QVariant::fromValue(ComputerListModel::VisibilityMode::Hidden) << 2;
		QTest::newRow("visibility mode as name") << 3 << QVariant(QStringLiteral("Blurred")) << 1;
		QTest::newRow("sort order as integer") << 4 << QVariant(3) << 3;
		QTest::newRow("sort order as name") << 4 << QVariant(QStringLiteral("LastPartOfUserName")) << 3;
		QTest::newRow("aspect ratio as name") << 5 << QVariant(QStringLiteral("AR4_3")) << 4;
		QTest::newRow("aspect ratio as integer") << 5 << QVariant(1) << 1;

		// whatever cannot be converted gives the first enumerator
		QTest::newRow("sort order, unknown name") << 4 << QVariant(QStringLiteral("Alphabetical")) << 0;
		QTest::newRow("sort order, name of another enumeration's enumerator")
			<< 4 << QVariant(QStringLiteral("AR16_10")) << 0;
		QTest::newRow("aspect ratio, ratio text") << 5 << QVariant(QStringLiteral("16:9")) << 0;
		QTest::newRow("visibility mode, empty text") << 3 << QVariant(QString()) << 0;
		QTest::newRow("display role content, list") << 0 << QVariant(QStringList{QStringLiteral("UserName")}) << 0;
		QTest::newRow("grid sizing mode, group instead of value")
			<< 2 << QVariant(QVariantMap{{QStringLiteral("Mode"), 1}}) << 0;
	}

	void storedValue()
	{
		QFETCH(int, setting);
		QFETCH(QVariant, stored);
		QFETCH(int, expected);

		TalvoCore::config().setValue(Keys[setting], stored, Group);

		// the other five keep their defaults
		QList<int> expectedChoices(Keys.size(), 0);
		expectedChoices[setting] = expected;

		const ListModel model;
		QCOMPARE(choices(model), expectedChoices);
	}

	void valuesFromTheSettingsFile()
	{
		QFile file(m_environment->systemSettingsFile());
		QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
		QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
		file.write("[Master]\n"
				   "ComputerDisplayRoleContent=ComputerName\n"
				   "ComputerUidRoleContent=1\n"
				   "ComputerMonitoringGridSizingMode=MaximizedThumbnails\n"
				   "ComputerMonitoringVisibilityMode=2\n"
				   "ComputerMonitoringSortOrder=Surname\n"
				   "ComputerMonitoringAspectRatio=AR3_2\n");
		file.close();

		const Configuration::Object stored(Configuration::Store::Backend::Local, Configuration::Store::Scope::System);
		QCOMPARE(stored.store()->status(), Configuration::Store::Status::NoError);
		TalvoCore::config() += stored;

		const ListModel model;
		QCOMPARE(choices(model), (QList<int>{2, 1, 1, 2, 0, 3}));
	}

	void settingsAreReadOnceAtConstruction()
	{
		auto& config = TalvoCore::config();
		config.setComputerMonitoringSortOrder(ComputerListModel::SortOrder::UserName);
		config.setComputerMonitoringVisibilityMode(ComputerListModel::VisibilityMode::Blurred);
		const ListModel earlier;

		config.setComputerMonitoringSortOrder(ComputerListModel::SortOrder::ComputerName);
		config.setComputerMonitoringVisibilityMode(ComputerListModel::VisibilityMode::Hidden);
		QCOMPARE(earlier.sortOrder(), ComputerListModel::SortOrder::UserName);
		QCOMPARE(earlier.visibilityMode(), ComputerListModel::VisibilityMode::Blurred);

		const ListModel later;
		QCOMPARE(later.sortOrder(), ComputerListModel::SortOrder::ComputerName);
		QCOMPARE(later.visibilityMode(), ComputerListModel::VisibilityMode::Hidden);
	}

	void flags_data()
	{
		QTest::addColumn<int>("row");
		QTest::addColumn<int>("column");
		QTest::addColumn<Qt::ItemFlags>("expected");

		const Qt::ItemFlags item = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren |
								   Qt::ItemIsDragEnabled;
		const Qt::ItemFlags emptyArea = Qt::ItemIsDropEnabled;

		QTest::newRow("first computer") << 0 << 0 << item;
		QTest::newRow("last computer") << RowCount - 1 << 0 << item;
		QTest::newRow("no index") << -1 << -1 << emptyArea;
		QTest::newRow("row past the end") << RowCount << 0 << emptyArea;
		QTest::newRow("second column of a list") << 0 << 1 << emptyArea;
	}

	void flags()
	{
		QFETCH(int, row);
		QFETCH(int, column);
		QFETCH(Qt::ItemFlags, expected);

		const ListModel model;
		QCOMPARE(model.flags(model.index(row, column)), expected);
	}

	void dragAndDropActions_data()
	{
		QTest::addColumn<Qt::DropAction>("action");
		QTest::addColumn<bool>("offered");

		QTest::newRow("move") << Qt::MoveAction << true;
		QTest::newRow("copy") << Qt::CopyAction << false;
		QTest::newRow("link") << Qt::LinkAction << false;
	}

	void dragAndDropActions()
	{
		QFETCH(Qt::DropAction, action);
		QFETCH(bool, offered);

		const ListModel model;
		QCOMPARE(model.supportedDragActions(), Qt::DropActions(Qt::MoveAction));
		QCOMPARE(model.supportedDropActions(), Qt::DropActions(Qt::MoveAction));

		// a view asks this before it lets a dragged computer land on the empty area
		std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0)}));
		QVERIFY(dragged);
		QCOMPARE(model.canDropMimeData(dragged.get(), action, -1, -1, {}), offered);
	}

private:
	ConfigurationTestEnvironment* m_environment;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ComputerListModel>(argc, argv);
}

#include "tst_ComputerListModel.moc"
