// The configurator's page "Applications & websites": the predefined entries every teacher's menus offer.
// Every change goes into the configuration at once.
#pragma once

#include <QJsonArray>

#include "ConfigurationPage.h"
#include "PredefinedEntry.h"

class DesktopToolsConfiguration;
class QTableWidget;

namespace Ui {
class DesktopToolsConfigurationPage;
}

class DesktopToolsConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	explicit DesktopToolsConfigurationPage(DesktopToolsConfiguration& configuration, QWidget* parent = nullptr);
	~DesktopToolsConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private Q_SLOTS:
	void addApplication();
	void updateApplication();
	void removeApplication();
	void addWebsite();
	void updateWebsite();
	void removeWebsite();

private:
	static void loadEntries(const QJsonArray& array, QTableWidget* table);
	static PredefinedEntry currentEntry(const QTableWidget* table, int type);
	static void addEntry(QTableWidget* table, int type, const QString& name, QJsonArray& array);
	static void updateEntry(QTableWidget* table, int type, QJsonArray& array);
	static void removeCurrentEntry(QTableWidget* table, int type, QJsonArray& array);

	DesktopToolsConfiguration& m_configuration;
	Ui::DesktopToolsConfigurationPage* m_ui;

};
