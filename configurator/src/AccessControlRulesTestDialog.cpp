#include <QMessageBox>

#include "AccessControlProvider.h"
#include "AccessControlRulesTestDialog.h"
#include "HostAddress.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "TalvoCore.h"

#include "ui_AccessControlRulesTestDialog.h"


AccessControlRulesTestDialog::AccessControlRulesTestDialog(QWidget* parent) :
	QDialog(parent),
	m_ui(new Ui::AccessControlRulesTestDialog)
{
	m_ui->setupUi(this);

	m_ui->localUserLineEdit->setText(
		TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName));
	m_ui->localComputerLineEdit->setText(HostAddress::localFQDN());
}



AccessControlRulesTestDialog::~AccessControlRulesTestDialog()
{
	delete m_ui;
}



int AccessControlRulesTestDialog::exec()
{
	m_ui->accessingUserLineEdit->setFocus(Qt::OtherFocusReason);

	return QDialog::exec();
}



void AccessControlRulesTestDialog::accept()
{
	// the rules decide here whatever the access-control mode, so they can be tried before switching them on
	AccessControlProvider accessControlProvider;

	// empty parts stay: a console without a user name is an empty entry in the server's list too
	const auto connectedUsersText = m_ui->connectedUsersLineEdit->text();
	const auto connectedUsers = connectedUsersText.isEmpty() ? QStringList()
															 : connectedUsersText.split(QLatin1Char(','), Qt::KeepEmptyParts);

	const auto rule = accessControlProvider.processAccessControlRules(
		m_ui->accessingUserLineEdit->text(), m_ui->accessingComputerLineEdit->text(),
		m_ui->localUserLineEdit->text(), m_ui->localComputerLineEdit->text(), connectedUsers);

	QString resultText = tr("There is no matching rule with a valid action. The access is therefore denied.");
	if (rule)
	{
		switch (rule->action())
		{
		case AccessControlRule::Action::Allow:
			resultText = tr("The access in the given scenario is allowed.");
			break;
		case AccessControlRule::Action::Deny:
			resultText = tr("The access in the given scenario is denied.");
			break;
		case AccessControlRule::Action::AskForPermission:
			resultText = tr("The access in the given scenario needs permission of the logged on user.");
			break;
		case AccessControlRule::Action::None:
			break;
		}
	}

	QMessageBox::information(this, tr("Test result"), resultText, QMessageBox::Ok);
}
