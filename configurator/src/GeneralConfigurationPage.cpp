#include <QComboBox>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QSignalBlocker>

#include "AuthenticationCredentials.h"
#include "ConfigurationUiMapping.h"
#include "FileSystemBrowser.h"
#include "Filesystem.h"
#include "GeneralConfigurationPage.h"
#include "NetworkObjectDirectoryManager.h"
#include "PlatformFilesystemFunctions.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoServiceControl.h"
#include "UserGroupsBackendManager.h"

#include "ui_GeneralConfigurationPage.h"

namespace {

const auto LogFileFilter = QStringLiteral("Lumeno*.log");
// file names differ in case only where the file system says so: "lumeno.log" is another program's
constexpr auto LogFileEntries = QDir::AllEntries | QDir::CaseSensitive;
// the configurator's own log file is open while it clears them
const auto OwnLogFilePrefix = QStringLiteral("Lumeno Configurator");
const auto OwnLogFileName = QStringLiteral("Lumeno Configurator.log");

// A stored plugin uid that names no listed plugin (the null uid of a fresh configuration among them) leaves
// the managers with their default plugin: the combo box shows that one, and writes nothing until the
// administrator picks one.
void showDefaultPluginWhenNoneMatches(QComboBox* comboBox)
{
	if (comboBox->currentIndex() >= 0)
	{
		return;
	}

	for (int index = 0; index < comboBox->count(); ++index)
	{
		const auto* plugin = TalvoCore::pluginManager().pluginInterface(comboBox->itemData(index).toUuid());
		if (plugin && plugin->flags().testFlag(Plugin::PluginFlag::ProvidesDefaultImplementation))
		{
			const QSignalBlocker blocker(comboBox);
			comboBox->setCurrentIndex(index);
			return;
		}
	}
}

QString languageItemText(const QString& fileName)
{
	// "talvo_pt_BR.qm" names pt_BR: the locale parser ignores ".qm" as a code set
	auto parts = fileName.split(QLatin1Char('_'));
	parts.removeFirst();

	auto locale = QLocale(parts.join(QLatin1Char('_')));
	if (locale.language() == QLocale::C)
	{
		locale = QLocale(QLocale::English, QLocale::AnyScript, QLocale::AnyCountry);
	}

	return QStringLiteral("%1 - %2 (%3)").arg(QLocale::languageToString(locale.language()), locale.nativeLanguageName(),
											  locale.name());
}

}


GeneralConfigurationPage::GeneralConfigurationPage(QWidget* parent) :
	ConfigurationPage(parent),
	m_ui(new Ui::GeneralConfigurationPage)
{
	m_ui->setupUi(this);

	populateLanguages();
	populateUserGroupsBackends();

	connect(m_ui->testAuthenticationButton, &QPushButton::clicked, this, &GeneralConfigurationPage::testAuthentication);
	connect(m_ui->openLogFileDirectory, &QToolButton::clicked, this, &GeneralConfigurationPage::openLogFileDirectory);
	connect(m_ui->clearLogFiles, &QPushButton::clicked, this, &GeneralConfigurationPage::clearLogFiles);
	connect(m_ui->userGroupsBackend, &QComboBox::currentIndexChanged,
			this, &GeneralConfigurationPage::updateUserGroupsBackendDependencies);

	populateNetworkObjectDirectories();
}



GeneralConfigurationPage::~GeneralConfigurationPage()
{
	delete m_ui;
}



#define INIT_WIDGET(widget, property) \
	Configuration::UiMapping::initWidgetFromProperty(config.property##Property(), m_ui->widget); \
	Configuration::UiMapping::setFlags(m_ui->widget, config.property##Property().flags());

#define BIND_WIDGET(widget, property) \
	Configuration::UiMapping::connectWidgetToProperty(config.property##Property(), m_ui->widget);

#define FOREACH_GENERAL_PAGE_WIDGET(OP) \
	OP(uiLanguage, uiLanguage) \
	OP(uiStyle, uiStyle) \
	OP(uiColorScheme, uiColorScheme) \
	OP(authenticationMethod, authenticationMethod) \
	OP(networkObjectDirectoryPlugin, networkObjectDirectoryPlugin) \
	OP(networkObjectDirectoryUpdateInterval, networkObjectDirectoryUpdateInterval) \
	OP(userGroupsBackend, userGroupsBackend) \
	OP(useDomainUserGroups, useDomainUserGroups) \
	OP(logFileDirectory, logFileDirectory) \
	OP(logLevel, logLevel) \
	OP(logFileSizeLimitEnabled, logFileSizeLimitEnabled) \
	OP(logFileSizeLimit, logFileSizeLimit) \
	OP(logFileRotationEnabled, logFileRotationEnabled) \
	OP(logFileRotationCount, logFileRotationCount) \
	OP(logToStdErr, logToStdErr) \
	OP(logToSystem, logToSystem)

void GeneralConfigurationPage::initWidgetsFromProperties()
{
	const auto& config = TalvoCore::config();

	FOREACH_GENERAL_PAGE_WIDGET(INIT_WIDGET)

	showDefaultPluginWhenNoneMatches(m_ui->networkObjectDirectoryPlugin);
	showDefaultPluginWhenNoneMatches(m_ui->userGroupsBackend);
	updateUserGroupsBackendDependencies();
}



void GeneralConfigurationPage::bindWidgetsToProperties()
{
	const auto& config = TalvoCore::config();

	FOREACH_GENERAL_PAGE_WIDGET(BIND_WIDGET)
}

#undef FOREACH_GENERAL_PAGE_WIDGET
#undef BIND_WIDGET
#undef INIT_WIDGET



void GeneralConfigurationPage::applySettings()
{
	TalvoCore::userGroupsBackendManager().reloadConfiguration();
}



void GeneralConfigurationPage::populateLanguages()
{
	const QDir translationsDirectory(TalvoCore::translationsDirectory());
	const auto files = translationsDirectory.entryList({QStringLiteral("talvo*.qm")}, QDir::NoFilter, QDir::Unsorted);

	QStringList languages;
	languages.reserve(files.size());
	for (const auto& file : files)
	{
		languages.append(languageItemText(file));
	}
	languages.sort(Qt::CaseSensitive);

	m_ui->uiLanguage->addItems(languages);
}



void GeneralConfigurationPage::populateUserGroupsBackends()
{
	const auto backends = TalvoCore::userGroupsBackendManager().availableBackends();
	if (backends.isEmpty())
	{
		QMessageBox::critical(this, tr("Missing user groups backend"),
							  tr("No user groups plugin was found. Please check your installation!"));
		qFatal("GeneralConfigurationPage: missing user groups backend");
	}

	for (auto it = backends.constBegin(); it != backends.constEnd(); ++it)
	{
		m_ui->userGroupsBackend->addItem(it.value(), it.key());
	}
}



void GeneralConfigurationPage::populateNetworkObjectDirectories()
{
	const auto directories = TalvoCore::networkObjectDirectoryManager().availableDirectories();
	for (auto it = directories.constBegin(); it != directories.constEnd(); ++it)
	{
		m_ui->networkObjectDirectoryPlugin->addItem(it.value(), it.key());
	}
}



void GeneralConfigurationPage::updateUserGroupsBackendDependencies()
{
	const auto* plugin = TalvoCore::pluginManager().pluginInterface(m_ui->userGroupsBackend->currentData().toUuid());

	m_ui->useDomainUserGroups->setEnabled(plugin &&
										  plugin->flags().testFlag(Plugin::PluginFlag::ProvidesDefaultImplementation));
}



void GeneralConfigurationPage::openLogFileDirectory()
{
	FileSystemBrowser(FileSystemBrowser::ExistingDirectory, this).exec(m_ui->logFileDirectory, {}, {});
}



void GeneralConfigurationPage::testAuthentication()
{
	bool passed = true;

	switch (TalvoCore::config().authenticationMethod())
	{
	case TalvoCore::AuthenticationMethod::LogonAuthentication:
		passed = testLogonAuthentication();
		break;
	case TalvoCore::AuthenticationMethod::KeyFileAuthentication:
		passed = testKeyFileAuthentication();
		break;
	}

	if (passed)
	{
		QMessageBox::information(this, tr("Authentication test"), tr("Authentication is set up properly on this computer."));
	}
}



bool GeneralConfigurationPage::testLogonAuthentication()
{
	if (TalvoCore::instance()->initAuthentication() == false)
	{
		return false;
	}

	const auto& credentials = TalvoCore::authenticationCredentials();
	return TalvoCore::platform().users().authenticate(credentials.logonUsername(), credentials.logonPassword());
}



bool GeneralConfigurationPage::testKeyFileAuthentication()
{
	if (TalvoCore::instance()->initAuthentication() == false)
	{
		QMessageBox::critical(this, tr("Authentication test"),
							  tr("Authentication keys are not set up properly on this computer."));
		return false;
	}

	return true;
}



void GeneralConfigurationPage::clearLogFiles()
{
	TalvoServiceControl serviceControl(this);
	const auto serviceWasRunning = serviceControl.isServiceRunning();

	if (serviceWasRunning)
	{
		if (QMessageBox::question(this, tr("Lumeno service"),
								  tr("The Lumeno service needs to be stopped temporarily in order to remove the log files. Continue?"),
								  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
		{
			return;
		}

		serviceControl.stopService();
	}

	bool success = true;

	QDir logDirectory(TalvoCore::filesystem().expandPath(TalvoCore::config().logFileDirectory()));
	const auto logFiles = logDirectory.entryList({LogFileFilter}, LogFileEntries, QDir::Unsorted);
	for (const auto& file : logFiles)
	{
		if (logDirectory.remove(file) == false && file.startsWith(OwnLogFilePrefix) == false)
		{
			qCritical() << "could not remove log file" << logDirectory.filePath(file);
			success = false;
		}
	}

	QDir machineTempDirectory(TalvoCore::platform().filesystem().machineTempPath());
	const auto tempFiles = machineTempDirectory.entryList({LogFileFilter}, LogFileEntries, QDir::Unsorted);
	for (const auto& file : tempFiles)
	{
		if (file != OwnLogFileName && machineTempDirectory.remove(file) == false)
		{
			qCritical() << "could not remove log file" << machineTempDirectory.filePath(file);
			success = false;
		}
	}

	if (serviceWasRunning)
	{
		serviceControl.startService();
	}

	if (success)
	{
		QMessageBox::information(this, tr("Log files cleared"), tr("All log files were cleared successfully."));
	}
	else
	{
		QMessageBox::critical(this, tr("Error"), tr("Could not remove all log files."));
	}
}
