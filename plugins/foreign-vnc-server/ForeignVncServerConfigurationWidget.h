// The configuration form of the foreign VNC server plugin: the foreign server's port and password.
#pragma once

#include <QWidget>

namespace Ui {
class ForeignVncServerConfigurationWidget;
}

class ForeignVncServerConfiguration;

class ForeignVncServerConfigurationWidget : public QWidget
{
	Q_OBJECT
public:
	explicit ForeignVncServerConfigurationWidget(ForeignVncServerConfiguration* configuration, QWidget* parent = nullptr);
	~ForeignVncServerConfigurationWidget() override;

private:
	Ui::ForeignVncServerConfigurationWidget* m_ui;
	ForeignVncServerConfiguration* m_configuration;

};
