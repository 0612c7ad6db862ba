// The configurator page "Authentication keys": the key directories and the installed keys with their operations.
#pragma once

#include <memory>

#include "ConfigurationPage.h"

namespace Ui {
class KeyPairsConfigurationPage;
}

class KeyPairsTableModel;

class KeyPairsConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	KeyPairsConfigurationPage();
	~KeyPairsConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private Q_SLOTS:
	void openPublicKeyBaseDir();
	void openPrivateKeyBaseDir();
	void createKeyPair();
	void deleteKey();
	void importKey();
	void exportKey();
	void setAccessGroup();
	void reloadKeyTable();

private:
	QString selectedKey() const;
	void showResultMessage(const QString& title, bool success, const QString& message);

	std::unique_ptr<Ui::KeyPairsConfigurationPage> m_ui;
	KeyPairsTableModel* m_model;
	const QString m_keyFilesFilter;

};
