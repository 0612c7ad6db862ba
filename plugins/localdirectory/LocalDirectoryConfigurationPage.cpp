#include <QScopedValueRollback>

#include "LocalDirectoryConfiguration.h"
#include "LocalDirectoryConfigurationPage.h"
#include "LocalObjectList.h"

#include "ui_LocalDirectoryConfigurationPage.h"

LocalDirectoryConfigurationPage::LocalDirectoryConfigurationPage(LocalDirectoryConfiguration& configuration,
																 QWidget* parent) :
	ConfigurationPage(parent),
	m_configuration(configuration),
	m_ui(new Ui::LocalDirectoryConfigurationPage)
{
	m_ui->setupUi(this);

	populateLocations();

	connect(m_ui->locationTableWidget, &QTableWidget::currentItemChanged,
			this, &LocalDirectoryConfigurationPage::populateComputers);
}



LocalDirectoryConfigurationPage::~LocalDirectoryConfigurationPage()
{
	delete m_ui;
}



void LocalDirectoryConfigurationPage::initWidgetsFromProperties()
{
	populateLocations();

	m_ui->locationTableWidget->setCurrentCell(0, 0);
}



void LocalDirectoryConfigurationPage::bindWidgetsToProperties()
{
}



void LocalDirectoryConfigurationPage::applySettings()
{
}



void LocalDirectoryConfigurationPage::addLocation()
{
	auto objects = m_configuration.networkObjects();
	objects.append(NetworkObject(NetworkObject::Type::Location,
								 LocalObjectList::uniqueName(objects, tr("New location")),
								 {}, {}, {}, QUuid::createUuid()).toJson());
	m_configuration.setNetworkObjects(objects);

	populateLocations();

	m_ui->locationTableWidget->setCurrentCell(m_ui->locationTableWidget->rowCount() - 1, 0);
}



void LocalDirectoryConfigurationPage::updateLocation()
{
	if (m_populating)
	{
		return;
	}

	const auto location = currentLocationObject();
	if (location.type() == NetworkObject::Type::None)
	{
		return;
	}

	// by position: the refilled table has new items
	const auto row = m_ui->locationTableWidget->currentRow();
	const auto column = m_ui->locationTableWidget->currentColumn();

	// only the name is edited here: what else the element holds (a parent uid from an import) stays
	auto objects = m_configuration.networkObjects();
	auto stored = LocalObjectList::findByUid(objects, location.uid());
	if (stored.type() == NetworkObject::Type::None)
	{
		stored = location;
	}
	auto json = stored.toJson();
	json[QStringLiteral("Name")] = location.name();
	LocalObjectList::addOrReplace(objects, NetworkObject(json));
	m_configuration.setNetworkObjects(objects);

	populateLocations();

	m_ui->locationTableWidget->setCurrentCell(row, column);
}



void LocalDirectoryConfigurationPage::removeLocation()
{
	const auto location = currentLocationObject();
	if (location.type() == NetworkObject::Type::None)
	{
		return;
	}

	const auto row = m_ui->locationTableWidget->currentRow();

	auto objects = m_configuration.networkObjects();
	LocalObjectList::removeObject(objects, location.uid(), true);
	m_configuration.setNetworkObjects(objects);

	populateLocations();

	const auto rowCount = m_ui->locationTableWidget->rowCount();
	if (row > 0)
	{
		m_ui->locationTableWidget->setCurrentCell(row - 1, 0);
	}
	else if (rowCount > 0)
	{
		m_ui->locationTableWidget->setCurrentCell(0, 0);
	}
}



void LocalDirectoryConfigurationPage::moveLocationUp()
{
	const auto row = m_ui->locationTableWidget->currentRow();
	const auto location = currentLocationObject();
	if (row <= 0 || location.type() == NetworkObject::Type::None)
	{
		return;
	}

	auto objects = m_configuration.networkObjects();
	LocalObjectList::moveUp(objects, location.uid());
	m_configuration.setNetworkObjects(objects);

	populateLocations();

	m_ui->locationTableWidget->setCurrentCell(row - 1, 0);
}



void LocalDirectoryConfigurationPage::moveLocationDown()
{
	const auto row = m_ui->locationTableWidget->currentRow();
	const auto location = currentLocationObject();
	if (row < 0 || row >= m_ui->locationTableWidget->rowCount() - 1 || location.type() == NetworkObject::Type::None)
	{
		return;
	}

	auto objects = m_configuration.networkObjects();
	LocalObjectList::moveDown(objects, location.uid());
	m_configuration.setNetworkObjects(objects);

	populateLocations();

	m_ui->locationTableWidget->setCurrentCell(row + 1, 0);
}



void LocalDirectoryConfigurationPage::addComputer()
{
	const auto location = currentLocationObject();
	if (location.uid().isNull())
	{
		return;
	}

	auto objects = m_configuration.networkObjects();
	objects.append(NetworkObject(NetworkObject::Type::Host,
								 LocalObjectList::uniqueName(objects, tr("New computer")),
								 {}, {}, {}, QUuid::createUuid(), location.uid()).toJson());
	m_configuration.setNetworkObjects(objects);

	populateComputers();

	m_ui->computerTableWidget->setCurrentCell(m_ui->computerTableWidget->rowCount() - 1, 0);
}



void LocalDirectoryConfigurationPage::updateComputer()
{
	if (m_populating)
	{
		return;
	}

	const auto computer = currentComputerObject();
	if (computer.type() == NetworkObject::Type::None)
	{
		return;
	}

	// by position: the refilled table has new items
	const auto row = m_ui->computerTableWidget->currentRow();
	const auto column = m_ui->computerTableWidget->currentColumn();

	auto objects = m_configuration.networkObjects();
	LocalObjectList::addOrReplace(objects, computer);
	m_configuration.setNetworkObjects(objects);

	populateComputers();

	m_ui->computerTableWidget->setCurrentCell(row, column);
}



void LocalDirectoryConfigurationPage::removeComputer()
{
	const auto computer = currentComputerObject();
	if (computer.type() == NetworkObject::Type::None)
	{
		return;
	}

	auto objects = m_configuration.networkObjects();
	LocalObjectList::removeObject(objects, computer.uid(), false);
	m_configuration.setNetworkObjects(objects);

	populateComputers();
}



void LocalDirectoryConfigurationPage::moveComputerUp()
{
	const auto row = m_ui->computerTableWidget->currentRow();
	const auto computer = currentComputerObject();
	if (row <= 0 || computer.type() == NetworkObject::Type::None)
	{
		return;
	}

	auto objects = m_configuration.networkObjects();
	LocalObjectList::moveUp(objects, computer.uid());
	m_configuration.setNetworkObjects(objects);

	populateComputers();

	m_ui->computerTableWidget->setCurrentCell(row - 1, 0);
}



void LocalDirectoryConfigurationPage::moveComputerDown()
{
	const auto row = m_ui->computerTableWidget->currentRow();
	const auto computer = currentComputerObject();
	if (row < 0 || row >= m_ui->computerTableWidget->rowCount() - 1 || computer.type() == NetworkObject::Type::None)
	{
		return;
	}

	auto objects = m_configuration.networkObjects();
	LocalObjectList::moveDown(objects, computer.uid());
	m_configuration.setNetworkObjects(objects);

	populateComputers();

	m_ui->computerTableWidget->setCurrentCell(row + 1, 0);
}



void LocalDirectoryConfigurationPage::populateLocations()
{
	auto* table = m_ui->locationTableWidget;

	table->setUpdatesEnabled(false);
	// new items announce themselves as changed cells, which are no edits
	const QScopedValueRollback populating(m_populating, true);
	table->clearContents();
	table->setRowCount(0);

	m_ui->addComputerButton->setEnabled(false);

	const auto objects = m_configuration.networkObjects();
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		if (object.type() == NetworkObject::Type::Location)
		{
			auto* item = new QTableWidgetItem(object.name());
			item->setData(UidRole, object.uid());
			const auto row = table->rowCount();
			table->setRowCount(row + 1);
			table->setItem(row, 0, item);
		}
	}

	table->setUpdatesEnabled(true);

	m_ui->addComputerButton->setEnabled(table->rowCount() > 0);
}



void LocalDirectoryConfigurationPage::populateComputers()
{
	const auto parentUid = currentLocationObject().uid();
	auto* table = m_ui->computerTableWidget;

	table->setUpdatesEnabled(false);
	const QScopedValueRollback populating(m_populating, true);
	table->setRowCount(0);

	const auto objects = m_configuration.networkObjects();
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		if (object.type() == NetworkObject::Type::Host && object.parentUid() == parentUid)
		{
			auto* nameItem = new QTableWidgetItem(object.name());
			nameItem->setData(UidRole, object.uid());
			nameItem->setData(ParentUidRole, object.parentUid());
			const auto row = table->rowCount();
			table->setRowCount(row + 1);
			table->setItem(row, 0, nameItem);
			table->setItem(row, 1, new QTableWidgetItem(object.hostAddress()));
			table->setItem(row, 2, new QTableWidgetItem(object.macAddress()));
		}
	}

	table->setUpdatesEnabled(true);

	m_ui->addComputerButton->setEnabled(parentUid.isNull() == false);
}



NetworkObject LocalDirectoryConfigurationPage::currentLocationObject() const
{
	const auto* item = m_ui->locationTableWidget->currentItem();
	if (item == nullptr)
	{
		return LocalObjectList::noneObject();
	}

	return NetworkObject(NetworkObject::Type::Location, item->text(), {}, {}, {},
						 item->data(UidRole).toUuid(), item->data(ParentUidRole).toUuid());
}



NetworkObject LocalDirectoryConfigurationPage::currentComputerObject() const
{
	const auto row = m_ui->computerTableWidget->currentRow();
	const auto* nameItem = row < 0 ? nullptr : m_ui->computerTableWidget->item(row, 0);
	if (nameItem == nullptr)
	{
		return LocalObjectList::noneObject();
	}

	const auto* hostItem = m_ui->computerTableWidget->item(row, 1);
	const auto* macItem = m_ui->computerTableWidget->item(row, 2);

	return NetworkObject(NetworkObject::Type::Host, nameItem->text(),
						 hostItem ? hostItem->text().trimmed() : QString(),
						 macItem ? macItem->text().trimmed() : QString(), {},
						 nameItem->data(UidRole).toUuid(), nameItem->data(ParentUidRole).toUuid());
}
