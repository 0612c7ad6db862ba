// The spotlight panel: a few computers picked out of the main view (by its first button or a middle
// click), shown large and, when wanted, in real time; a help text while none is picked.
#pragma once

#include <QWidget>

#include <memory>

class ComputerMonitoringWidget;
class SpotlightModel;
class UserConfig;

namespace Ui {
class SpotlightPanel;
}

class SpotlightPanel : public QWidget
{
	Q_OBJECT
public:
	// the room the items leave around the image inside the embedded view
	static constexpr int IconSizeMargin = 10;

	SpotlightPanel(UserConfig& config, ComputerMonitoringWidget* mainMonitoringWidget, QWidget* parent = nullptr);
	~SpotlightPanel() override;

	SpotlightModel* model() const
	{
		return m_model;
	}

	ComputerMonitoringWidget* monitoringWidget() const;

public Q_SLOTS:
	void add();
	void remove();
	void setRealtimeView(bool enabled);
	void updateIconSize();

protected:
	void resizeEvent(QResizeEvent* event) override;

private:
	void addPressedComputer(const QModelIndex& index);
	void removePressedComputer(const QModelIndex& index);
	void followComputerList();

	std::unique_ptr<Ui::SpotlightPanel> m_ui;
	UserConfig& m_config;
	ComputerMonitoringWidget* m_mainMonitoringWidget;
	SpotlightModel* m_model;

};
