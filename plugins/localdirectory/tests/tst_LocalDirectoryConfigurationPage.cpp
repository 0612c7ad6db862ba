// The local directory's configuration page, offscreen: its form, and what adding, editing, removing
// and moving locations and computers leaves in the stored list.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "LocalDirectoryConfigurationPage.h"
#include "LocalDirectoryPlugin.h"
#include "LocalObjectList.h"
#include "SandboxedTestMain.h"

namespace {

using Type = NetworkObject::Type;

QStringList names(const QJsonArray& objects, Type type)
{
	QStringList result;
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		if (object.type() == type)
		{
			result.append(object.name());
		}
	}
	return result;
}

QStringList column(const QTableWidget* table, int column = 0)
{
	QStringList texts;
	for (int row = 0; row < table->rowCount(); ++row)
	{
		texts.append(table->item(row, column) ? table->item(row, column)->text() : QString());
	}
	return texts;
}

}


class tst_LocalDirectoryConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		configuration().setNetworkObjects({});
		m_page = std::unique_ptr<ConfigurationPage>(m_plugin.newConfigurationPage());
		m_page->initWidgetsFromProperties();
		m_page->resize(800, 500);
		m_page->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
	}

	void cleanup()
	{
		m_page.reset();
	}

	void form()
	{
		QCOMPARE(m_page->parent(), nullptr);
		QCOMPARE(m_page->windowTitle(), QStringLiteral("Locations & computers"));
		QVERIFY(m_page->windowIcon().isNull() == false);
		QCOMPARE(locations()->columnCount(), 1);
		QCOMPARE(locations()->horizontalHeaderItem(0)->text(), QStringLiteral("Locations"));
		QCOMPARE(computers()->columnCount(), 3);
		QCOMPARE(column(computers()).size(), 0);
		QCOMPARE(computers()->horizontalHeaderItem(1)->text(), QStringLiteral("Host address/IP"));
		QCOMPARE(computers()->selectionBehavior(), QAbstractItemView::SelectRows);

		const QList<std::pair<const char*, const char*>> buttons{
			{"addLocationButton", "Add new location"}, {"removeLocationButton", "Remove selected location"},
			{"moveLocationUpButton", "Move selected location up"}, {"moveLocationDownButton", "Move selected location down"},
			{"addComputerButton", "Add new computer"}, {"removeComputerButton", "Remove selected computer"},
			{"moveComputerUpButton", "Move selected computer up"}, {"moveComputerDownButton", "Move selected computer down"}};
		for (const auto& [name, toolTip] : buttons)
		{
			auto* button = m_page->findChild<QPushButton*>(QLatin1String(name));
			QVERIFY2(button, name);
			QCOMPARE(button->toolTip(), QLatin1String(toolTip));
			QVERIFY2(button->icon().isNull() == false, name);
			QCOMPARE(button->text(), QString());
		}

		// no location yet: no computer can be added
		QCOMPARE(button("addComputerButton")->isEnabled(), false);
		button("addComputerButton")->click();
		QCOMPARE(configuration().networkObjects(), QJsonArray());

		QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("label_3"))->wordWrap());
	}

	void locationNames()
	{
		for (int i = 0; i < 3; ++i)
		{
			button("addLocationButton")->click();
		}
		QCOMPARE(names(configuration().networkObjects(), Type::Location),
				 (QStringList{"New location", "New location 2", "New location 3"}));
		QCOMPARE(locations()->currentRow(), 2);
		QCOMPARE(button("addComputerButton")->isEnabled(), true);

		// renaming the second in its cell keeps its uid
		const auto uid = configuration().networkObjects()[1].toObject().value(QStringLiteral("Uid"));
		editCell(locations(), 1, 0, QStringLiteral("New location"));
		QCOMPARE(names(configuration().networkObjects(), Type::Location),
				 (QStringList{"New location", "New location", "New location 3"}));
		QCOMPARE(configuration().networkObjects()[1].toObject().value(QStringLiteral("Uid")), uid);
		QCOMPARE(locations()->currentRow(), 1);

		button("addLocationButton")->click();
		QCOMPARE(names(configuration().networkObjects(), Type::Location).last(), QStringLiteral("New location 2"));
		QCOMPARE(column(locations()), (QStringList{"New location", "New location", "New location 3", "New location 2"}));
	}

	void locationEditKeepsOtherFields()
	{
		const NetworkObject outer(Type::Location, QStringLiteral("Building"));
		const NetworkObject inner(Type::Location, QStringLiteral("Room"), {}, {}, {}, {}, outer.uid());
		configuration().setNetworkObjects(QJsonArray{outer.toJson(), inner.toJson()});
		m_page->initWidgetsFromProperties();

		editCell(locations(), 1, 0, QStringLiteral("Room 12"));
		const NetworkObject stored(configuration().networkObjects()[1].toObject());
		QCOMPARE(stored.name(), QStringLiteral("Room 12"));
		QCOMPARE(stored.uid(), inner.uid());
		QCOMPARE(stored.parentUid(), outer.uid());
	}

	void computers_()
	{
		button("addLocationButton")->click();
		button("addLocationButton")->click();
		locations()->setCurrentCell(0, 0);
		button("addComputerButton")->click();
		locations()->setCurrentCell(1, 0);
		button("addComputerButton")->click();
		locations()->setCurrentCell(0, 0);
		button("addComputerButton")->click();

		// the second location's computer lies between the two of the first
		const auto roomA = NetworkObject(configuration().networkObjects()[0].toObject()).uid();
		QCOMPARE(names(configuration().networkObjects(), Type::Host),
				 (QStringList{"New computer", "New computer 2", "New computer 3"}));
		QCOMPARE(column(computers()), (QStringList{"New computer", "New computer 3"}));
		QCOMPARE(computers()->currentRow(), 1);

		// blanks around an address go, the name stays as typed
		editCell(computers(), 1, 0, QStringLiteral(" pc 3 "));
		editCell(computers(), 1, 1, QStringLiteral("  10.0.0.3 "));
		editCell(computers(), 1, 2, QStringLiteral(" aa:bb "));
		const auto third = LocalObjectList::findByName(configuration().networkObjects(), QStringLiteral(" pc 3 "));
		QCOMPARE(third.hostAddress(), QStringLiteral("10.0.0.3"));
		QCOMPARE(third.macAddress(), QStringLiteral("aa:bb"));
		QCOMPARE(third.parentUid(), roomA);
		QCOMPARE(column(computers(), 1), (QStringList{"", "10.0.0.3"}));

		// moved up past the other location's computer in the stored list
		button("moveComputerUpButton")->click();
		QCOMPARE(names(configuration().networkObjects(), Type::Host), (QStringList{" pc 3 ", "New computer 2", "New computer"}));
		QCOMPARE(column(computers()), (QStringList{" pc 3 ", "New computer"}));
		QCOMPARE(computers()->currentRow(), 0);
		button("moveComputerUpButton")->click();
		QCOMPARE(names(configuration().networkObjects(), Type::Host), (QStringList{" pc 3 ", "New computer 2", "New computer"}));
		button("moveComputerDownButton")->click();
		QCOMPARE(names(configuration().networkObjects(), Type::Host), (QStringList{"New computer", "New computer 2", " pc 3 "}));

		// removing the current computer takes only it
		button("removeComputerButton")->click();
		QCOMPARE(names(configuration().networkObjects(), Type::Host), (QStringList{"New computer", "New computer 2"}));
		QCOMPARE(column(computers()), QStringList{"New computer"});

		// removing a location takes its computers out of the stored list
		locations()->setCurrentCell(0, 0);
		button("removeLocationButton")->click();
		QCOMPARE(names(configuration().networkObjects(), Type::Host), QStringList{"New computer 2"});
		QCOMPARE(names(configuration().networkObjects(), Type::Location), QStringList{"New location 2"});
		QCOMPARE(locations()->currentRow(), 0);
		QCOMPARE(column(computers()), QStringList{"New computer 2"});

		// the last location gone: no computers shown, none can be added
		button("removeLocationButton")->click();
		QCOMPARE(configuration().networkObjects(), QJsonArray());
		QCOMPARE(column(computers()), QStringList());
		QCOMPARE(button("addComputerButton")->isEnabled(), false);
	}

	void moveLocations()
	{
		for (int i = 0; i < 3; ++i)
		{
			button("addLocationButton")->click();
		}
		locations()->setCurrentCell(0, 0);
		button("moveLocationUpButton")->click();
		QCOMPARE(column(locations()), (QStringList{"New location", "New location 2", "New location 3"}));
		button("moveLocationDownButton")->click();
		QCOMPARE(column(locations()), (QStringList{"New location 2", "New location", "New location 3"}));
		QCOMPARE(names(configuration().networkObjects(), Type::Location), column(locations()));
		QCOMPARE(locations()->currentRow(), 1);
		locations()->setCurrentCell(2, 0);
		button("moveLocationDownButton")->click();
		QCOMPARE(column(locations()), (QStringList{"New location 2", "New location", "New location 3"}));
	}

	void nothingCurrent()
	{
		button("addLocationButton")->click();
		locations()->setCurrentItem(nullptr);
		const auto before = configuration().networkObjects();
		button("removeLocationButton")->click();
		button("removeComputerButton")->click();
		button("moveLocationDownButton")->click();
		QCOMPARE(configuration().networkObjects(), before);
	}

	void screenshot()
	{
		const auto fileName = qEnvironmentVariable("TALVO_LOCALDIRECTORY_PAGE_SHOT");
		if (fileName.isEmpty())
		{
			QSKIP("TALVO_LOCALDIRECTORY_PAGE_SHOT names no file");
		}
		button("addLocationButton")->click();
		button("addLocationButton")->click();
		button("addComputerButton")->click();
		editCell(computers(), 0, 1, QStringLiteral("10.0.0.21"));
		button("addComputerButton")->click();
		QApplication::processEvents();
		QVERIFY(m_page->grab().save(fileName));
	}

private:
	LocalDirectoryConfiguration& configuration()
	{
		return m_plugin.configuration();
	}

	QTableWidget* locations() const
	{
		return m_page->findChild<QTableWidget*>(QStringLiteral("locationTableWidget"));
	}

	QTableWidget* computers() const
	{
		return m_page->findChild<QTableWidget*>(QStringLiteral("computerTableWidget"));
	}

	QPushButton* button(const char* name) const
	{
		return m_page->findChild<QPushButton*>(QLatin1String(name));
	}

	// as the administrator does: the cell becomes current, then its text changes
	static void editCell(QTableWidget* table, int row, int column, const QString& text)
	{
		table->setCurrentCell(row, column);
		table->item(row, column)->setText(text);
	}

	LocalDirectoryPlugin m_plugin;
	std::unique_ptr<ConfigurationPage> m_page;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_LocalDirectoryConfigurationPage, QApplication>(argc, argv);
}

#include "tst_LocalDirectoryConfigurationPage.moc"
