// The icon-and-label button of the tool bars, with a label for its checked state and its own tool tips.
#pragma once

#include <QIcon>
#include <QToolButton>

#include "TalvoCoreExport.h"

class QToolBar;

class TALVO_CORE_EXPORT ToolButton : public QToolButton
{
	Q_OBJECT
public:
	static constexpr double MinimumAspectRatio = 1.3;
	// how often a pointer that left into a pop-up is checked for having really left
	static constexpr int LeaveCheckInterval = 20;

	ToolButton(const QIcon& icon, const QString& label, const QString& altLabel = {},
			   const QString& description = {}, const QKeySequence& shortcut = {});

	static void setIconOnlyMode(QWidget* mainWindow, bool enabled);

	static bool iconOnlyMode()
	{
		return s_iconOnlyMode;
	}

	void addTo(QToolBar* toolBar);

	QSize sizeHint() const override;

	static bool s_toolTipsDisabled;

protected:
	bool event(QEvent* event) override;
	void enterEvent(QEnterEvent* event) override;
	void leaveEvent(QEvent* event) override;
	void mousePressEvent(QMouseEvent* event) override;

private:
	void setLabel(const QString& label);
	void leaveWhenPointerIsOutside();

	static bool s_iconOnlyMode;

	QIcon m_icon;
	QString m_label;
	QString m_altLabel;
	QString m_description;
	QKeySequence m_shortcut;
	bool m_leavePending{false};

};
