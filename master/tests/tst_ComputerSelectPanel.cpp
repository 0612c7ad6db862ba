// The "Locations & computers" panel and its location dialog over the real computer manager and local
// directory: the search and the expansion it leaves, adding and removing shown locations, and the export.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "CheckableItemProxyModel.h"
#include "ComputerManager.h"
#include "ComputerSelectPanel.h"
#include "ConfigurationManager.h"
#include "LocalDirectoryConfiguration.h"
#include "LocationDialog.h"
#include "ModalDialogAnswerer.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "NetworkObjectTreeModel.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserConfig.h"

namespace {

using Type = NetworkObject::Type;

const QUuid Room101(QStringLiteral("{0b000000-0000-0000-0000-000000000101}"));
const QUuid BuildingB(QStringLiteral("{0b000000-0000-0000-0000-0000000000b0}"));
const QUuid Room201(QStringLiteral("{0b000000-0000-0000-0000-000000000201}"));
const QUuid Lab(QStringLiteral("{0b000000-0000-0000-0000-0000000000b1}"));
const QUuid Room102(QStringLiteral("{0b000000-0000-0000-0000-000000000102}"));
const QUuid Teacher(QStringLiteral("{00000000-0000-0000-0000-0000000000e0}"));
const QUuid Pc01(QStringLiteral("{00000000-0000-0000-0000-0000000000c1}"));
const QUuid Pc02(QStringLiteral("{00000000-0000-0000-0000-0000000000c2}"));
const QUuid Pc03(QStringLiteral("{00000000-0000-0000-0000-0000000000c3}"));
const QUuid Pc04(QStringLiteral("{00000000-0000-0000-0000-0000000000c4}"));
const QUuid Pc05(QStringLiteral("{00000000-0000-0000-0000-0000000000c5}"));
const QUuid Pc06(QStringLiteral("{00000000-0000-0000-0000-0000000000c6}"));

const auto AllLocations = QStringList{QStringLiteral("Building B"), QStringLiteral("Lab"), QStringLiteral("Room 101"),
									  QStringLiteral("Room 102"), QStringLiteral("Room 201")};

QJsonObject element(Type type, const QString& name, const QUuid& uid, const QUuid& parent = {},
					const QString& hostAddress = {})
{
	return NetworkObject(type, name, hostAddress, {}, {}, uid, parent).toJson();
}

// Room 101 is this computer's location; Building B holds Room 201 and the Lab.
QJsonArray fixture()
{
	return QJsonArray{element(Type::Location, QStringLiteral("Room 101"), Room101),
					  element(Type::Host, QStringLiteral("TEACHER"), Teacher, Room101, QHostInfo::localHostName()),
					  element(Type::Host, QStringLiteral("PC01"), Pc01, Room101, QStringLiteral("10.1.0.1")),
					  element(Type::Host, QStringLiteral("PC02"), Pc02, Room101, QStringLiteral("10.1.0.2")),
					  element(Type::Location, QStringLiteral("Building B"), BuildingB),
					  element(Type::Location, QStringLiteral("Room 201"), Room201, BuildingB),
					  element(Type::Host, QStringLiteral("PC03"), Pc03, Room201, QStringLiteral("10.2.0.3")),
					  element(Type::Host, QStringLiteral("PC04"), Pc04, Room201, QStringLiteral("10.2.0.4")),
					  element(Type::Location, QStringLiteral("Lab"), Lab, BuildingB),
					  element(Type::Host, QStringLiteral("PC05"), Pc05, Lab, QStringLiteral("10.3.0.5")),
					  element(Type::Location, QStringLiteral("Room 102"), Room102),
					  element(Type::Host, QStringLiteral("PC06"), Pc06, Room102, QStringLiteral("10.1.0.6"))};
}

bool storeDirectory(const QJsonArray& objects)
{
	LocalDirectoryConfiguration(&TalvoCore::config()).setNetworkObjects(objects);
	ConfigurationManager manager;
	return manager.saveConfiguration();
}

// every name the model offers, loading what a view would load on expanding
void collectNames(QAbstractItemModel* model, const QModelIndex& parent, QStringList& names)
{
	if (model->canFetchMore(parent))
	{
		model->fetchMore(parent);
	}
	const auto rows = model->rowCount(parent);
	for (int row = 0; row < rows; ++row)
	{
		const auto index = model->index(row, 0, parent);
		names.append(index.data().toString());
		collectNames(model, index, names);
	}
}

QStringList sortedNames(QAbstractItemModel* model)
{
	QStringList names;
	collectNames(model, {}, names);
	names.sort();
	return names;
}

QStringList topLevelNames(const QTreeView* view, bool expanded)
{
	QStringList names;
	const auto* model = view->model();
	for (int row = 0; row < model->rowCount(); ++row)
	{
		const auto index = model->index(row, 0);
		if (view->isExpanded(index) == expanded)
		{
			names.append(index.data().toString());
		}
	}
	return names;
}

QModelIndex findByName(const QAbstractItemModel* model, const QString& name)
{
	return model->match(model->index(0, 0), Qt::DisplayRole, name, 1,
						Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

QModelIndex findByUid(const QAbstractItemModel* model, const QUuid& uid)
{
	return model->match(model->index(0, 0), NetworkObjectModel::UidRole, uid, 1,
						Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

QByteArray readFile(const QString& path)
{
	QFile file(path);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}


class tst_ComputerSelectPanel : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		TalvoCore::config().setUserConfigurationDirectory(m_directory.path() + QStringLiteral("/user"));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.path() + QStringLiteral("/templates"));
		QVERIFY(storeDirectory(fixture()));
	}

	void cleanup()
	{
		auto& config = TalvoCore::config();
		config.setShowCurrentLocationOnly(false);
		config.setAllowAddingHiddenLocations(false);
		config.setHideComputerFilter(false);
		config.setExpandLocations(false);
		QFile::remove(m_directory.path() + QStringLiteral("/user/TalvoMaster.json"));
	}

	void form_data()
	{
		QTest::addColumn<bool>("currentLocationOnly");
		QTest::addColumn<bool>("addingAllowed");
		QTest::addColumn<bool>("hideFilter");
		QTest::addColumn<bool>("addVisible");

		QTest::newRow("all locations") << false << false << false << false;
		QTest::newRow("all locations, adding allowed") << false << true << false << false;
		QTest::newRow("current location only") << true << false << false << false;
		QTest::newRow("current location only, adding allowed") << true << true << false << true;
		QTest::newRow("search field hidden") << false << false << true << false;
	}

	void form()
	{
		QFETCH(bool, currentLocationOnly);
		QFETCH(bool, addingAllowed);
		QFETCH(bool, hideFilter);
		QFETCH(bool, addVisible);

		auto& config = TalvoCore::config();
		config.setShowCurrentLocationOnly(currentLocationOnly);
		config.setAllowAddingHiddenLocations(addingAllowed);
		config.setHideComputerFilter(hideFilter);

		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));

		QCOMPARE(panel.objectName(), QStringLiteral("ComputerSelectPanel"));
		auto* addButton = panel.findChild<QPushButton*>(QStringLiteral("addLocationButton"));
		auto* filter = panel.findChild<QLineEdit*>(QStringLiteral("filterLineEdit"));
		auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
		QVERIFY(addButton && filter && view && panel.findChild<QPushButton*>(QStringLiteral("saveListButton")));
		QCOMPARE(addButton->isVisible(), addVisible);
		QCOMPARE(filter->isVisible(), hideFilter == false);
		QCOMPARE(filter->placeholderText(), QStringLiteral("Search computers"));

		const auto* model = view->model();
		QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Locations/Computers"));
		QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("User"));
		QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Logged in since"));
		// sorted by name
		QCOMPARE(topLevelNames(view, false),
				 currentLocationOnly ? QStringList{QStringLiteral("Room 101")}
									 : QStringList({QStringLiteral("Building B"), QStringLiteral("Room 101"),
													QStringLiteral("Room 102")}));
	}

	// with the locations to be expanded, everything is open once the panel shows
	void expandLocations()
	{
		TalvoCore::config().setExpandLocations(true);
		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));
		auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));

		QTRY_COMPARE(topLevelNames(view, false), QStringList{});
		QTRY_VERIFY(view->isExpanded(findByName(view->model(), QStringLiteral("Room 201"))));
	}

	void search_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QStringList>("shown");

		QTest::newRow("pc04: the computer with its groups")
			<< "pc04" << QStringList{QStringLiteral("Building B"), QStringLiteral("PC04"), QStringLiteral("Room 201")};
		QTest::newRow("wildcard") << "PC0[56]"
								  << QStringList{QStringLiteral("Building B"), QStringLiteral("Lab"),
												 QStringLiteral("PC05"), QStringLiteral("PC06"),
												 QStringLiteral("Room 102")};
		QTest::newRow("the user column") << "ALICE" << QStringList{QStringLiteral("PC02"), QStringLiteral("Room 101")};
		QTest::newRow("no match") << "nowhere" << QStringList{};
	}

	void search()
	{
		QFETCH(QString, text);
		QFETCH(QStringList, shown);

		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		ComputerControlInterface pc02(Computer(Pc02, QStringLiteral("PC02"), QStringLiteral("10.1.0.2")));
		pc02.setUserInformation(QStringLiteral("alice"), {});
		manager.updateUser(pc02.weakPointer());

		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));
		auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
		auto* filter = panel.findChild<QLineEdit*>(QStringLiteral("filterLineEdit"));

		QTest::keyClicks(filter, text);
		QCOMPARE(sortedNames(view->model()), shown);
		// the groups are open on what was found
		QCOMPARE(topLevelNames(view, false), QStringList{});
	}

	void expansionAfterSearch_data()
	{
		QTest::addColumn<QStringList>("expanded");

		QTest::newRow("none") << QStringList{};
		QTest::newRow("the first") << QStringList{QStringLiteral("Building B")};
		QTest::newRow("one the search hides") << QStringList{QStringLiteral("Room 101")};
		QTest::newRow("the one the search shows") << QStringList{QStringLiteral("Room 102")};
		QTest::newRow("all") << QStringList{QStringLiteral("Building B"), QStringLiteral("Room 101"),
											QStringLiteral("Room 102")};
	}

	// a search opens every group; clearing it leaves the top-level rows as they were before it began, not
	// as an earlier text of the same search left them
	void expansionAfterSearch()
	{
		QFETCH(QStringList, expanded);

		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));
		auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
		auto* filter = panel.findChild<QLineEdit*>(QStringLiteral("filterLineEdit"));

		for (const auto& name : std::as_const(expanded))
		{
			view->expand(findByName(view->model(), name));
		}
		QCOMPARE(topLevelNames(view, true), expanded);

		// "p" matches everywhere and opens all; "pc06" then shows Room 102 alone
		QTest::keyClicks(filter, QStringLiteral("pc06"));
		QCOMPARE(topLevelNames(view, true), QStringList{QStringLiteral("Room 102")});

		filter->clear();
		QCOMPARE(sortedNames(view->model()).size(), fixture().size());
		QCOMPARE(topLevelNames(view, true), expanded);

		// a second search remembers afresh
		QTest::keyClicks(filter, QStringLiteral("pc0"));
		QCOMPARE(topLevelNames(view, false), QStringList{});
		filter->clear();
		QCOMPARE(topLevelNames(view, true), expanded);
	}

	void deleteKey_data()
	{
		QTest::addColumn<QString>("current");
		QTest::addColumn<QStringList>("shownAfter");
		// nothing at all happens: the tree is not even reloaded, so it keeps its current item
		QTest::addColumn<bool>("untouched");

		const QStringList room101{QStringLiteral("PC01"), QStringLiteral("PC02"), QStringLiteral("Room 101"),
								  QStringLiteral("TEACHER")};
		const auto all = QStringList{QStringLiteral("Building B"), QStringLiteral("Lab"), QStringLiteral("PC05")} +
						 room101;

		QTest::newRow("an added location goes") << "Lab" << room101 << false;
		QTest::newRow("the current location stays") << "Room 101" << all << true;
		QTest::newRow("a computer stays") << "PC05" << all << true;
		QTest::newRow("the group above an added location stays") << "Building B" << all << false;
		QTest::newRow("no current item") << "" << all << false;
	}

	void deleteKey()
	{
		QFETCH(QString, current);
		QFETCH(QStringList, shownAfter);
		QFETCH(bool, untouched);
		shownAfter.sort();

		TalvoCore::config().setShowCurrentLocationOnly(true);
		TalvoCore::config().setAllowAddingHiddenLocations(true);
		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		QCOMPARE(manager.currentLocations(), QStringList{QStringLiteral("Room 101")});
		manager.addLocation(QStringLiteral("Lab"));

		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));
		auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
		QVERIFY(sortedNames(view->model()).contains(QStringLiteral("Lab")));

		if (current.isEmpty() == false)
		{
			const auto index = findByName(view->model(), current);
			QVERIFY(index.isValid());
			view->setCurrentIndex(index);
		}
		QTest::keyClick(view, Qt::Key_Delete);

		QCOMPARE(sortedNames(view->model()), shownAfter);
		if (untouched)
		{
			QCOMPARE(view->currentIndex().data().toString(), current);
		}
	}

	// the dialog works on the whole directory: it offers the locations the panel hides, and no computer
	void dialogListsLocationsOnly()
	{
		TalvoCore::config().setShowCurrentLocationOnly(true);
		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		QCOMPARE(sortedNames(manager.computerTreeModel()).filter(QStringLiteral("Room")),
				 QStringList{QStringLiteral("Room 101")});

		LocationDialog dialog(manager.networkObjectModel());
		QCOMPARE(dialog.objectName(), QStringLiteral("LocationDialog"));
		QCOMPARE(dialog.windowTitle(), QStringLiteral("Select location"));
		auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
		QVERIFY(view);
		QCOMPARE(sortedNames(view->model()), AllLocations);
		// the first location in name order is chosen at the start
		QCOMPARE(dialog.selectedLocation(), QStringLiteral("Building B"));
		QVERIFY(view->isExpanded(findByName(view->model(), QStringLiteral("Building B"))));

		// a text that matches nothing leaves nothing chosen
		auto* filter = dialog.findChild<QLineEdit*>(QStringLiteral("filterLineEdit"));
		filter->setText(QStringLiteral("nowhere"));
		QCOMPARE(view->model()->rowCount(), 0);
		QVERIFY(view->currentIndex().isValid() == false);
		QCOMPARE(dialog.selectedLocation(), QString());

		filter->setText(QStringLiteral("room 10[12]"));
		QCOMPARE(dialog.selectedLocation(), QStringLiteral("Room 101"));
		view->setCurrentIndex(view->model()->index(1, 0));
		QCOMPARE(dialog.selectedLocation(), QStringLiteral("Room 102"));
	}

	void addLocation_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("answer");
		QTest::addColumn<QStringList>("topLevelAfter");

		const auto current = QStringList{QStringLiteral("Room 101")};
		QTest::newRow("OK") << "102" << "ok" << QStringList{QStringLiteral("Room 101"), QStringLiteral("Room 102")};
		QTest::newRow("Enter") << "ROOM 102" << "enter"
							   << QStringList{QStringLiteral("Room 101"), QStringLiteral("Room 102")};
		QTest::newRow("no text: the first location")
			<< "" << "ok" << QStringList{QStringLiteral("Building B"), QStringLiteral("Room 101")};
		QTest::newRow("Enter on no match adds nothing") << "nowhere" << "enter" << current;
		QTest::newRow("cancelled") << "102" << "cancel" << current;
	}

	void addLocation()
	{
		QFETCH(QString, text);
		QFETCH(QString, answer);
		QFETCH(QStringList, topLevelAfter);

		TalvoCore::config().setShowCurrentLocationOnly(true);
		TalvoCore::config().setAllowAddingHiddenLocations(true);
		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));
		auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));

		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("filterLineEdit"));
			if (filter == nullptr)
			{
				return false;
			}
			QTest::keyClicks(filter, text);
			if (answer == QLatin1String("enter"))
			{
				QTest::keyClick(filter, Qt::Key_Return);
				// Enter alone must have closed it as accepted
				return dialog->isVisible() == false && dialog->result() == QDialog::Accepted;
			}
			return answer == QLatin1String("ok");
		});
		panel.findChild<QPushButton*>(QStringLiteral("addLocationButton"))->click();

		const auto dialogs = answerer.takeDialogs();
		QCOMPARE(dialogs.size(), 1);
		QCOMPARE(dialogs.first().className, QStringLiteral("LocationDialog"));
		QCOMPARE(answerer.unexpectedDialogs(), 0);
		auto topLevel = topLevelNames(view, false) + topLevelNames(view, true);
		topLevel.sort();
		QCOMPARE(topLevel, topLevelAfter);
	}

	void saveList_data()
	{
		QTest::addColumn<QString>("fileName");
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<bool>("error");

		QTest::newRow("checked computers with their users")
			<< "list.csv" << QByteArray("Computer name;Hostname;User\r\nPC01;10.1.0.1;\r\nPC04;10.2.0.4;bob\r\n")
			<< false;
		QTest::newRow("a folder that does not exist") << "missing/list.csv" << QByteArray() << true;
		QTest::newRow("cancelled") << "" << QByteArray() << false;
	}

	void saveList()
	{
		QFETCH(QString, fileName);
		QFETCH(QByteArray, content);
		QFETCH(bool, error);

		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		auto* model = manager.computerTreeModel();
		QVERIFY(model->setData(findByUid(model, Pc01), Qt::Checked, Qt::CheckStateRole));
		QVERIFY(model->setData(findByUid(model, Pc04), Qt::Checked, Qt::CheckStateRole));
		ComputerControlInterface pc04(Computer(Pc04, QStringLiteral("PC04"), QStringLiteral("10.2.0.4")));
		pc04.setUserInformation(QStringLiteral("bob"), {});
		manager.updateUser(pc04.weakPointer());

		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));

		QTemporaryDir outputDirectory;
		QVERIFY(outputDirectory.isValid());
		const auto path = fileName.isEmpty() ? QString() : outputDirectory.filePath(fileName);
		ModalDialogAnswerer answerer;
		answerer.answerFileDialog(path);
		if (error)
		{
			answerer.answerMessageBox(QMessageBox::Ok);
		}

		panel.findChild<QPushButton*>(QStringLiteral("saveListButton"))->click();

		QCOMPARE(answerer.takeFileDialogs(), QStringList{QStringLiteral("Select output filename")});
		QCOMPARE(answerer.unexpectedDialogs(), 0);
		const auto boxes = answerer.takeMessageBoxes();
		if (error)
		{
			QCOMPARE(boxes.size(), 1);
			QCOMPARE(boxes.first().title, QStringLiteral("File error"));
			QCOMPARE(boxes.first().icon, QMessageBox::Critical);
			QCOMPARE(boxes.first().text, QStringLiteral("Could not write the computer and users list to %1! Please "
														"check the file access permissions.").arg(path));
		}
		else
		{
			QCOMPARE(boxes.size(), 0);
		}

		if (content.isEmpty())
		{
			QCOMPARE(QDir(outputDirectory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
		}
		else
		{
			QCOMPARE(readFile(path), content);
		}
	}

private:
	QTemporaryDir m_directory;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ComputerSelectPanel, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_ComputerSelectPanel.moc"
