// The main window's tool bar of feature buttons: always fully expanded, without an overflow button, with
// a context menu for the teacher's tool tip and icon-only choices.
#pragma once

#include <QToolBar>

class QAction;
class QLayout;
class UserConfig;

class MainToolBar : public QToolBar
{
	Q_OBJECT
public:
	static constexpr int IconSize = 32;

	// the parent is the main window, whose feature buttons the icon-only choice switches
	explicit MainToolBar(QWidget* parent);

protected:
	bool event(QEvent* event) override;
	void contextMenuEvent(QContextMenuEvent* event) override;

private:
	static UserConfig* findUserConfig();

	void applyIconOnlyMode(QAction* action);
	void expandLayout();
	void adjustMinimumSize();
	void toggleToolTips();
	void toggleIconMode();

	QWidget* m_mainWindow;
	UserConfig* m_userConfig;
	QLayout* m_layout;

};
