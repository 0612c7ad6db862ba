// The configuration form of the Wayland VNC server plugin.
#pragma once

#include <QWidget>

namespace Ui {
class PipeWireVncConfigurationWidget;
}

class PipeWireVncConfiguration;

class PipeWireVncConfigurationWidget : public QWidget
{
	Q_OBJECT
public:
	explicit PipeWireVncConfigurationWidget(PipeWireVncConfiguration* configuration, QWidget* parent = nullptr);
	~PipeWireVncConfigurationWidget() override;

private:
	Ui::PipeWireVncConfigurationWidget* m_ui;
	PipeWireVncConfiguration* m_configuration;

};
