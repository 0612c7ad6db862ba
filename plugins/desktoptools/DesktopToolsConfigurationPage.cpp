#include "DesktopToolsConfiguration.h"
#include "DesktopToolsConfigurationPage.h"

#include "ui_DesktopToolsConfigurationPage.h"

DesktopToolsConfigurationPage::DesktopToolsConfigurationPage(DesktopToolsConfiguration& configuration, QWidget* parent) :
	ConfigurationPage(parent),
	m_configuration(configuration),
	m_ui(new Ui::DesktopToolsConfigurationPage)
{
	m_ui->setupUi(this);

	connect(m_ui->addApplicationButton, &QPushButton::clicked, this, &DesktopToolsConfigurationPage::addApplication);
	connect(m_ui->removeApplicationButton, &QPushButton::clicked, this, &DesktopToolsConfigurationPage::removeApplication);
	connect(m_ui->addWebsiteButton, &QPushButton::clicked, this, &DesktopToolsConfigurationPage::addWebsite);
	connect(m_ui->removeWebsiteButton, &QPushButton::clicked, this, &DesktopToolsConfigurationPage::removeWebsite);
	connect(m_ui->applicationTable, &QTableWidget::cellChanged, this, &DesktopToolsConfigurationPage::updateApplication);
	connect(m_ui->websiteTable, &QTableWidget::cellChanged, this, &DesktopToolsConfigurationPage::updateWebsite);
}



DesktopToolsConfigurationPage::~DesktopToolsConfigurationPage()
{
	delete m_ui;
}



void DesktopToolsConfigurationPage::initWidgetsFromProperties()
{
	loadEntries(m_configuration.predefinedApplications(), m_ui->applicationTable);
	loadEntries(m_configuration.predefinedWebsites(), m_ui->websiteTable);
}



void DesktopToolsConfigurationPage::bindWidgetsToProperties()
{
	// the slots write into the configuration themselves
}



void DesktopToolsConfigurationPage::applySettings()
{
}



void DesktopToolsConfigurationPage::addApplication()
{
	auto applications = m_configuration.predefinedApplications();
	addEntry(m_ui->applicationTable, PredefinedEntry::Application, tr("New application"), applications);
	m_configuration.setPredefinedApplications(applications);
}



void DesktopToolsConfigurationPage::updateApplication()
{
	auto applications = m_configuration.predefinedApplications();
	updateEntry(m_ui->applicationTable, PredefinedEntry::Application, applications);
	m_configuration.setPredefinedApplications(applications);
}



void DesktopToolsConfigurationPage::removeApplication()
{
	auto applications = m_configuration.predefinedApplications();
	removeCurrentEntry(m_ui->applicationTable, PredefinedEntry::Application, applications);
	m_configuration.setPredefinedApplications(applications);
}



void DesktopToolsConfigurationPage::addWebsite()
{
	auto websites = m_configuration.predefinedWebsites();
	addEntry(m_ui->websiteTable, PredefinedEntry::Website, tr("New website"), websites);
	m_configuration.setPredefinedWebsites(websites);
}



void DesktopToolsConfigurationPage::updateWebsite()
{
	auto websites = m_configuration.predefinedWebsites();
	updateEntry(m_ui->websiteTable, PredefinedEntry::Website, websites);
	m_configuration.setPredefinedWebsites(websites);
}



void DesktopToolsConfigurationPage::removeWebsite()
{
	auto websites = m_configuration.predefinedWebsites();
	removeCurrentEntry(m_ui->websiteTable, PredefinedEntry::Website, websites);
	m_configuration.setPredefinedWebsites(websites);
}



void DesktopToolsConfigurationPage::loadEntries(const QJsonArray& array, QTableWidget* table)
{
	table->setUpdatesEnabled(false);
	table->setRowCount(0);

	int row = 0;
	for (const auto& element : array)
	{
		const PredefinedEntry entry(element.toObject());
		auto* nameItem = new QTableWidgetItem(entry.name());
		nameItem->setData(Qt::UserRole, entry.uid());
		table->setRowCount(row + 1);
		table->setItem(row, 0, nameItem);
		table->setItem(row, 1, new QTableWidgetItem(entry.path()));
		++row;
	}

	table->setUpdatesEnabled(true);
}



PredefinedEntry DesktopToolsConfigurationPage::currentEntry(const QTableWidget* table, int type)
{
	const auto row = table->currentRow();
	if (row < 0)
	{
		return PredefinedEntry(PredefinedEntry::None, {}, {});
	}

	const auto* nameItem = table->item(row, 0);
	const auto* pathItem = table->item(row, 1);
	return PredefinedEntry(type, nameItem ? nameItem->text() : QString(), pathItem ? pathItem->text() : QString(),
						   nameItem ? nameItem->data(Qt::UserRole).toUuid() : QUuid());
}



void DesktopToolsConfigurationPage::addEntry(QTableWidget* table, int type, const QString& name, QJsonArray& array)
{
	auto entries = array;

	auto uniqueName = name;
	for (int number = 2; PredefinedEntry::entryNameExists(entries, uniqueName); ++number)
	{
		uniqueName = QStringLiteral("%1 %2").arg(name).arg(number);
	}

	entries.append(PredefinedEntry(type, uniqueName, {}).toJson());

	array = entries;
	loadEntries(array, table);
	table->setCurrentCell(table->rowCount() - 1, 0);
}



void DesktopToolsConfigurationPage::updateEntry(QTableWidget* table, int type, QJsonArray& array)
{
	const auto currentIndex = table->currentIndex();
	if (currentIndex.isValid() == false)
	{
		return;
	}

	auto entries = array;
	const auto entry = currentEntry(table, type);

	auto replaced = false;
	for (auto it = entries.begin(); it != entries.end(); ++it)
	{
		if (PredefinedEntry(it->toObject()).uid() == entry.uid())
		{
			*it = entry.toJson();
			replaced = true;
			break;
		}
	}
	if (replaced == false)
	{
		entries.append(entry.toJson());
	}

	array = entries;
	loadEntries(array, table);
	table->setCurrentIndex(table->model()->index(currentIndex.row(), currentIndex.column()));
}



void DesktopToolsConfigurationPage::removeCurrentEntry(QTableWidget* table, int type, QJsonArray& array)
{
	auto entries = array;
	PredefinedEntry::removeEntries(entries, currentEntry(table, type).uid());

	array = entries;
	loadEntries(array, table);
}
