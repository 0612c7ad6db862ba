// Asks the teacher for the user name and password to log on at the chosen computers.
#pragma once

#include <QDialog>

#include "CryptoCore.h"

namespace Ui {
class UserLoginDialog;
}

class UserLoginDialog : public QDialog
{
	Q_OBJECT
public:
	explicit UserLoginDialog(QWidget* parent = nullptr);
	~UserLoginDialog() override;

	QString username() const;
	CryptoCore::PlaintextPassword password() const;

public Q_SLOTS:
	void updateOkButton();

private:
	Ui::UserLoginDialog* m_ui;

};
