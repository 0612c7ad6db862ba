#include <QPushButton>

#include "UserLoginDialog.h"
#include "ui_UserLoginDialog.h"

UserLoginDialog::UserLoginDialog(QWidget* parent) :
	QDialog(parent),
	m_ui(new Ui::UserLoginDialog)
{
	m_ui->setupUi(this);

	connect(m_ui->username, &QLineEdit::textChanged, this, &UserLoginDialog::updateOkButton);
	connect(m_ui->password, &QLineEdit::textChanged, this, &UserLoginDialog::updateOkButton);

	updateOkButton();
}



UserLoginDialog::~UserLoginDialog()
{
	delete m_ui;
}



QString UserLoginDialog::username() const
{
	return m_ui->username->text();
}



CryptoCore::PlaintextPassword UserLoginDialog::password() const
{
	return CryptoCore::PlaintextPassword(m_ui->password->text().toUtf8());
}



void UserLoginDialog::updateOkButton()
{
	// an empty password is a valid one for some accounts
	m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_ui->username->text().isEmpty() == false);
}
