// The configurator's service page: the service's state with start and stop, the service, session mode,
// network and session metadata settings, and the VNC server plugin with its own configuration widget.
#pragma once

#include <QMap>
#include <QTimer>

#include "ConfigurationPage.h"
#include "PluginInterface.h"

class VncServerPluginInterface;

namespace Ui {
class ServiceConfigurationPage;
}

class ServiceConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	// how often the page asks whether the service runs
	static constexpr int ServiceStatePollingInterval = 2000;

	explicit ServiceConfigurationPage(QWidget* parent = nullptr);
	~ServiceConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private Q_SLOTS:
	void startService();
	void stopService();
	void updateServiceControl();
	void updateVncServerPluginConfigurationWidget();

private:
	void populateVncServerPlugins();

	Ui::ServiceConfigurationPage* m_ui;
	QMap<Plugin::Uid, VncServerPluginInterface*> m_vncServerPlugins;
	QWidget* m_vncServerPluginConfigurationWidget{nullptr};
	QTimer m_serviceStateTimer;

};
