// Asks the teacher for the command lines to start on the chosen computers, one a line, and optionally a name to remember them under.
#pragma once

#include <QDialog>

namespace Ui {
class StartAppDialog;
}

class StartAppDialog : public QDialog
{
	Q_OBJECT
public:
	explicit StartAppDialog(QWidget* parent = nullptr);
	~StartAppDialog() override;

	const QString& apps() const
	{
		return m_apps;
	}

	// empty unless the remember option was checked
	QString saveItemName() const
	{
		return m_remember ? m_saveItemName : QString();
	}

public Q_SLOTS:
	void accept() override;
	void updateOkButton();

private:
	Ui::StartAppDialog* m_ui;
	QString m_apps;
	bool m_remember{false};
	QString m_saveItemName;

};
