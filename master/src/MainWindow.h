// The console's window: the feature tool bar, the thumbnail grid, the side panels in splitters whose
// sizes survive restarts, the status bar's filters and sizes, and the guard against closing while a
// mode runs. Its two static checks decide before it exists whether the console may start at all.
#pragma once

#include <QMainWindow>

#include <memory>

#include "ComputerControlInterface.h"
#include "Feature.h"

class QButtonGroup;
class QSplitter;
class QToolButton;
class TalvoMaster;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
	Q_OBJECT
public:
	static constexpr int SplitterHandleWidth = 7;
	static constexpr int StatusBarIconSize = 20;
	static constexpr int ToolBarLayoutSpacing = 2;
	// the inner splitters' halves when nothing was stored for their children
	static constexpr int DefaultSplitterSize = 500;
	static constexpr auto OriginalSizeProperty = "originalSize";

	MainWindow(TalvoMaster& master, QWidget* parent);
	~MainWindow() override;

	static bool checkAuthentication();
	static bool initAccessControl();

	ComputerControlInterfaceList chosenComputers() const;
	void refreshFeatureMenus();

public Q_SLOTS:
	void showAboutDialog();

protected:
	bool eventFilter(QObject* watched, QEvent* event) override;
	void keyPressEvent(QKeyEvent* event) override;
	void closeEvent(QCloseEvent* event) override;

private:
	void fillStatusBar();
	void createSplitters();
	void restoreSplitterStates();
	void saveSplitterStates();
	void connectViewControls(int storedScreenSize);
	void replaceIconsForDarkMode();
	void createFeatureButtons();
	void runFeatureButton(const Feature& feature);
	void checkCurrentModeButton();
	void fillFeatureMenu(QToolButton* button, const Feature& feature);
	void runChildFeature(const Feature& parentFeature, const Feature& child);
	void loadComputerPositions();
	void saveComputerPositions();

	std::unique_ptr<Ui::MainWindow> m_ui;
	TalvoMaster& m_master;
	QButtonGroup* m_modeButtonGroup;
	QList<QSplitter*> m_splitters;
	QList<std::pair<QWidget*, QToolButton*>> m_panels;

};
