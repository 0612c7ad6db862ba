#include "ConfigurationUiMapping.h"
#include "FileCourierConfiguration.h"
#include "FileCourierConfigurationPage.h"
#include "FileSystemBrowser.h"

#include "ui_FileCourierConfigurationPage.h"

FileCourierConfigurationPage::FileCourierConfigurationPage(FileCourierConfiguration& configuration, QWidget* parent) :
	ConfigurationPage(parent),
	m_configuration(configuration),
	m_ui(new Ui::FileCourierConfigurationPage)
{
	m_ui->setupUi(this);

	const auto browse = [this](QPushButton* button, QLineEdit* lineEdit) {
		connect(button, &QPushButton::clicked, this, [this, lineEdit]() {
			FileSystemBrowser browser(FileSystemBrowser::ExistingDirectory, this);
			browser.setExpandPath(true);
			browser.setShrinkPath(true);
			browser.exec(lineEdit);
		});
	};
	browse(m_ui->browseDefaultSourceDirectory, m_ui->fileCourierDefaultSourceDirectory);
	browse(m_ui->browseDestinationDirectory, m_ui->fileCourierDestinationDirectory);
	browse(m_ui->browseFilesToCollectSourceDirectory, m_ui->filesToCollectSourceDirectory);
	browse(m_ui->browseCollectedFilesDestinationDirectory, m_ui->collectedFilesDestinationDirectory);

	connect(m_ui->collectedFilesGroupingMode, &QComboBox::currentIndexChanged, this, [this](int index) {
		const auto grouping = index > 0;
		m_ui->collectedFilesGroupingAttribute1->setEnabled(grouping);
		m_ui->collectedFilesGroupingAttribute2->setEnabled(grouping);
		m_ui->collectedFilesGroupingAttribute3->setEnabled(grouping);
	});

	// the collecting mode is kept as stored but not offered
	m_ui->collectingMode->hide();
	m_ui->collectingModeLabel->hide();
}



FileCourierConfigurationPage::~FileCourierConfigurationPage()
{
	delete m_ui;
}



#define FOREACH_FILE_COURIER_PAGE_WIDGET(OP) \
	OP(rememberLastFileCourierSourceDirectory) \
	OP(fileCourierCreateDestinationDirectory) \
	OP(fileCourierDefaultSourceDirectory) \
	OP(fileCourierDestinationDirectory) \
	OP(filesToCollectSourceDirectory) \
	OP(collectingMode) \
	OP(filesToExcludeFromCollecting) \
	OP(collectFilesRecursively) \
	OP(collectedFilesDestinationDirectory) \
	OP(collectionDirectory) \
	OP(collectedFilesGroupingMode) \
	OP(collectedFilesGroupingAttribute1) \
	OP(collectedFilesGroupingAttribute2) \
	OP(collectedFilesGroupingAttribute3)

void FileCourierConfigurationPage::initWidgetsFromProperties()
{
#define INIT_WIDGET(name) \
	Configuration::UiMapping::initWidgetFromProperty(m_configuration.name##Property(), m_ui->name); \
	Configuration::UiMapping::setFlags(m_ui->name, m_configuration.name##Property().flags());
	FOREACH_FILE_COURIER_PAGE_WIDGET(INIT_WIDGET)
#undef INIT_WIDGET
}



void FileCourierConfigurationPage::bindWidgetsToProperties()
{
#define BIND_WIDGET(name) \
	Configuration::UiMapping::connectWidgetToProperty(m_configuration.name##Property(), m_ui->name);
	FOREACH_FILE_COURIER_PAGE_WIDGET(BIND_WIDGET)
#undef BIND_WIDGET
}



void FileCourierConfigurationPage::applySettings()
{
}
