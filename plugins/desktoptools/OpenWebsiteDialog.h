// Asks the teacher for the website to open on the chosen computers, and optionally a name to remember it under.
#pragma once

#include <QDialog>

namespace Ui {
class OpenWebsiteDialog;
}

class OpenWebsiteDialog : public QDialog
{
	Q_OBJECT
public:
	explicit OpenWebsiteDialog(QWidget* parent = nullptr);
	~OpenWebsiteDialog() override;

	const QString& website() const
	{
		return m_website;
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
	Ui::OpenWebsiteDialog* m_ui;
	QString m_website;
	bool m_remember{false};
	QString m_saveItemName;

};
