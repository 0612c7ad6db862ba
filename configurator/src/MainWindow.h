// The configurator's window: the page selector, the stack of configuration pages, and when the running
// configuration is saved, applied, reloaded, reset, imported or exported.
#pragma once

#include <QMainWindow>

#include "ComboBoxPopupFitter.h"

class QAbstractButton;
class QActionGroup;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
	Q_OBJECT
public:
	explicit MainWindow(QWidget* parent = nullptr);
	~MainWindow() override;

	void apply();
	void reset(bool onlyUI);

	// whether the running configuration holds changes that were not saved
	bool isConfigurationChanged() const
	{
		return m_configChanged;
	}

protected:
	void resizeEvent(QResizeEvent* event) override;
	void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
	void configurationChanged();
	void resetOrApply(QAbstractButton* button);
	void loadSettingsFromFile();
	void saveSettingsToFile();
	void resetConfiguration();
	void aboutTalvo();

private:
	void loadConfigurationPagePlugins();
	void setConfigurationChanged(bool changed);
	void updateView();
	void switchToStandardView();
	void switchToAdvancedView();
	void updateSizes();
	void reportError(const QString& errorString);

	Ui::MainWindow* m_ui;
	QActionGroup* m_viewModes{nullptr};
	bool m_configChanged{false};
	ComboBoxPopupFitter m_comboBoxPopupFitter;

};
