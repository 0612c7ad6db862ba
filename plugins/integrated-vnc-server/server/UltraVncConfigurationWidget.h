// The configuration page of the integrated VNC server: capture and polling choices and the CPU limit.
#pragma once

#include <QWidget>

namespace Ui {
class UltraVncConfigurationWidget;
}

class UltraVncConfiguration;

class UltraVncConfigurationWidget : public QWidget
{
	Q_OBJECT
public:
	explicit UltraVncConfigurationWidget(UltraVncConfiguration* configuration, QWidget* parent = nullptr);
	~UltraVncConfigurationWidget() override;

private:
	Ui::UltraVncConfigurationWidget* m_ui;
	UltraVncConfiguration* m_configuration;

};
