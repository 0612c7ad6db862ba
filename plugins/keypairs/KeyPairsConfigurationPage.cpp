#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "ConfigurationUiMapping.h"
#include "FileSystemBrowser.h"
#include "KeyPairsConfigurationPage.h"
#include "KeyPairsManager.h"
#include "KeyPairsTableModel.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"

#include "ui_KeyPairsConfigurationPage.h"

KeyPairsConfigurationPage::KeyPairsConfigurationPage() :
	ConfigurationPage(),
	m_ui(std::make_unique<Ui::KeyPairsConfigurationPage>()),
	m_model(new KeyPairsTableModel(this)),
	m_keyFilesFilter(tr("Key files (*.pem)"))
{
	m_ui->setupUi(this);

	Configuration::UiMapping::setFlags(m_ui->keyFileDirectories, Configuration::Property::Flag::Advanced);

	connect(m_ui->openPublicKeyBaseDir, &QAbstractButton::clicked, this, &KeyPairsConfigurationPage::openPublicKeyBaseDir);
	connect(m_ui->openPrivateKeyBaseDir, &QAbstractButton::clicked, this, &KeyPairsConfigurationPage::openPrivateKeyBaseDir);
	connect(m_ui->createKeyPair, &QAbstractButton::clicked, this, &KeyPairsConfigurationPage::createKeyPair);
	connect(m_ui->deleteKey, &QAbstractButton::clicked, this, &KeyPairsConfigurationPage::deleteKey);
	connect(m_ui->importKey, &QAbstractButton::clicked, this, &KeyPairsConfigurationPage::importKey);
	connect(m_ui->exportKey, &QAbstractButton::clicked, this, &KeyPairsConfigurationPage::exportKey);
	connect(m_ui->setAccessGroup, &QAbstractButton::clicked, this, &KeyPairsConfigurationPage::setAccessGroup);

	m_model->reload();
	m_ui->keyTable->setModel(m_model);
}



KeyPairsConfigurationPage::~KeyPairsConfigurationPage() = default;



void KeyPairsConfigurationPage::initWidgetsFromProperties()
{
	const auto& config = TalvoCore::config();
	Configuration::UiMapping::initWidgetFromProperty(config.privateKeyBaseDirProperty(), m_ui->privateKeyBaseDir);
	Configuration::UiMapping::initWidgetFromProperty(config.publicKeyBaseDirProperty(), m_ui->publicKeyBaseDir);
	Configuration::UiMapping::setFlags(m_ui->privateKeyBaseDir, Configuration::Property::Flag::Advanced);
	Configuration::UiMapping::setFlags(m_ui->publicKeyBaseDir, Configuration::Property::Flag::Advanced);

	reloadKeyTable();
}



void KeyPairsConfigurationPage::bindWidgetsToProperties()
{
	const auto& config = TalvoCore::config();
	Configuration::UiMapping::connectWidgetToProperty(config.privateKeyBaseDirProperty(), m_ui->privateKeyBaseDir);
	Configuration::UiMapping::connectWidgetToProperty(config.publicKeyBaseDirProperty(), m_ui->publicKeyBaseDir);
}



void KeyPairsConfigurationPage::applySettings()
{
}



void KeyPairsConfigurationPage::openPublicKeyBaseDir()
{
	FileSystemBrowser(FileSystemBrowser::ExistingDirectory, this).exec(m_ui->publicKeyBaseDir);
}



void KeyPairsConfigurationPage::openPrivateKeyBaseDir()
{
	FileSystemBrowser(FileSystemBrowser::ExistingDirectory, this).exec(m_ui->privateKeyBaseDir);
}



void KeyPairsConfigurationPage::createKeyPair()
{
	const auto name = QInputDialog::getText(
		this, tr("Authentication key name"),
		tr("Please enter the name of the user group or role for which to create an authentication key pair:"),
		QLineEdit::Normal, QString());
	if (name.isEmpty())
	{
		return;
	}

	KeyPairsManager manager;
	const auto success = manager.createKeyPair(name);
	showResultMessage(tr("Create key pair"), success, manager.resultMessage());

	reloadKeyTable();
}



void KeyPairsConfigurationPage::deleteKey()
{
	const auto title = m_ui->deleteKey->text();

	const auto parts = selectedKey().split(QLatin1Char('/'));
	if (parts.size() < 2)
	{
		QMessageBox::critical(this, title, tr("Please select a key to delete!"));
		return;
	}

	const auto& name = parts[0];
	const auto& type = parts[1];

	if (QMessageBox::question(this, title,
							  tr("Do you really want to delete authentication key \"%1/%2\"?").arg(name, type),
							  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
	{
		return;
	}

	KeyPairsManager manager;
	const auto success = manager.deleteKey(name, type);
	showResultMessage(title, success, manager.resultMessage());

	reloadKeyTable();
}



void KeyPairsConfigurationPage::importKey()
{
	const auto title = m_ui->importKey->text();

	const auto inputFile = QFileDialog::getOpenFileName(this, title, QString(), m_keyFilesFilter);
	if (inputFile.isEmpty())
	{
		return;
	}

	auto name = KeyPairsManager::keyNameFromExportedKeyFile(inputFile);
	if (name.isEmpty())
	{
		name = QInputDialog::getText(this, tr("Authentication key name"),
									 tr("Please enter the name of the user group or role for which to import the "
										"authentication key.\n\nMake sure that the names of the keys belonging to each "
										"other are identical on all computers."),
									 QLineEdit::Normal, QString());
	}
	if (name.isEmpty())
	{
		return;
	}

	KeyPairsManager manager;
	const auto type = manager.detectKeyType(inputFile);
	const auto success = manager.importKey(name, type, inputFile);
	showResultMessage(title, success, manager.resultMessage());

	reloadKeyTable();
}



void KeyPairsConfigurationPage::exportKey()
{
	const auto title = m_ui->exportKey->text();

	const auto parts = selectedKey().split(QLatin1Char('/'));
	if (parts.size() < 2)
	{
		QMessageBox::critical(this, title, tr("Please select a key to export!"));
		return;
	}

	const auto& name = parts[0];
	const auto& type = parts[1];

	const auto outputFile = QFileDialog::getSaveFileName(
		this, title, QDir::homePath() + QDir::separator() + KeyPairsManager::exportedKeyFileName(name, type),
		m_keyFilesFilter);
	if (outputFile.isEmpty())
	{
		return;
	}

	// the dialog has asked before an existing file is chosen
	KeyPairsManager manager;
	const auto success = manager.exportKey(name, type, outputFile, true);
	showResultMessage(title, success, manager.resultMessage());
}



void KeyPairsConfigurationPage::setAccessGroup()
{
	const auto title = m_ui->setAccessGroup->text();

	const auto key = selectedKey();
	if (key.isEmpty())
	{
		QMessageBox::critical(this, title, tr("Please select a key which to set the access group for!"));
		return;
	}

	QStringList userGroups;
	if (auto* backend = TalvoCore::userGroupsBackendManager().configuredBackend())
	{
		userGroups = backend->userGroups(TalvoCore::config().useDomainUserGroups());
	}

	const auto currentGroup = KeyPairsManager().accessGroup(key);

	bool ok = false;
	const auto accessGroup = QInputDialog::getItem(
		this, title, tr("Please select a user group which to grant access to key \"%1\":").arg(key), userGroups,
		int(userGroups.indexOf(currentGroup)), true, &ok);
	if (ok == false || accessGroup.isEmpty())
	{
		return;
	}

	KeyPairsManager manager;
	const auto success = manager.setAccessGroup(key, accessGroup);
	showResultMessage(title, success, manager.resultMessage());

	reloadKeyTable();
}



void KeyPairsConfigurationPage::reloadKeyTable()
{
	m_model->reload();
	m_ui->keyTable->resizeColumnsToContents();
}



QString KeyPairsConfigurationPage::selectedKey() const
{
	const auto index = m_ui->keyTable->currentIndex();
	if (index.isValid() == false)
	{
		return {};
	}

	return m_model->key(index.row());
}



void KeyPairsConfigurationPage::showResultMessage(const QString& title, bool success, const QString& message)
{
	if (message.isEmpty())
	{
		return;
	}

	if (success)
	{
		QMessageBox::information(this, title, message);
	}
	else
	{
		QMessageBox::critical(this, title, message);
	}
}
