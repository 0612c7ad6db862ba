#include <QMessageBox>
#include <QPushButton>

#include "PasswordDialog.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"

#include "ui_PasswordDialog.h"

PasswordDialog::PasswordDialog(QWidget* parent) :
	QDialog(parent),
	m_ui(std::make_unique<Ui::PasswordDialog>())
{
	m_ui->setupUi(this);

	m_ui->username->setText(TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName));
	if (m_ui->username->text().isEmpty() == false)
	{
		m_ui->password->setFocus();
	}

	updateOkButton();
}



PasswordDialog::~PasswordDialog() = default;



QString PasswordDialog::username() const
{
	return m_ui->username->text();
}



CryptoCore::PlaintextPassword PasswordDialog::password() const
{
	auto text = m_ui->password->text().toUtf8();
	CryptoCore::PlaintextPassword password(text);
	// the plain copy goes back to the heap: leave nothing of the secret in it
	text.fill('\0');
	return password;
}



AuthenticationCredentials PasswordDialog::credentials() const
{
	AuthenticationCredentials credentials;
	credentials.setLogonUsername(username());
	credentials.setLogonPassword(password());
	return credentials;
}



void PasswordDialog::accept()
{
	if (TalvoCore::platform().users().authenticate(username(), password()))
	{
		QDialog::accept();
		return;
	}

	QMessageBox::critical(window(), tr("Authentication error"),
						  tr("Logon failed with given username and password. Please try again!"));
}



void PasswordDialog::updateOkButton()
{
	m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_ui->username->text().isEmpty() == false &&
															  m_ui->password->text().isEmpty() == false);
}
