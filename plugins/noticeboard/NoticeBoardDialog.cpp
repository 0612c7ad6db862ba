#include "NoticeBoardDialog.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"

#include "ui_NoticeBoardDialog.h"


NoticeBoardDialog::NoticeBoardDialog(QString& textValue, QString& titleValue, QWidget* parent) :
	QDialog(parent),
	m_ui(std::make_unique<Ui::NoticeBoardDialog>()),
	m_textValue(textValue),
	m_titleValue(titleValue)
{
	m_ui->setupUi(this);

	auto& users = TalvoCore::platform().users();
	auto teacher = users.loggedOnUser(PlatformUserFunctions::UserProperty::FullName);
	if (teacher.isEmpty())
	{
		teacher = users.loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
	}

	m_ui->titleEdit->setText(teacher.isEmpty() ? tr("Message from teacher") : tr("Message from %1").arg(teacher));
}



NoticeBoardDialog::~NoticeBoardDialog() = default;



void NoticeBoardDialog::accept()
{
	// a message of blanks only is no message
	m_textValue = m_ui->textEdit->toPlainText().trimmed().isEmpty() ? QString() : m_ui->textEdit->toHtml();
	m_titleValue = m_ui->titleEdit->text().trimmed();

	QDialog::accept();
}
