#include <QPushButton>

#include "StartAppDialog.h"
#include "ui_StartAppDialog.h"

StartAppDialog::StartAppDialog(QWidget* parent) :
	QDialog(parent),
	m_ui(new Ui::StartAppDialog)
{
	m_ui->setupUi(this);

	connect(m_ui->appInputTextEdit, &QTextEdit::textChanged, this, &StartAppDialog::updateOkButton);
	connect(m_ui->rememberCheckBox, &QCheckBox::toggled, this, &StartAppDialog::updateOkButton);
	connect(m_ui->presetNameEdit, &QLineEdit::textChanged, this, &StartAppDialog::updateOkButton);

	updateOkButton();

	m_ui->appInputTextEdit->setFocus();
}



StartAppDialog::~StartAppDialog()
{
	delete m_ui;
}



void StartAppDialog::accept()
{
	m_apps = m_ui->appInputTextEdit->toPlainText();
	m_remember = m_ui->rememberCheckBox->isChecked();
	m_saveItemName = m_ui->presetNameEdit->text();

	QDialog::accept();
}



void StartAppDialog::updateOkButton()
{
	m_ui->buttonBox->button(QDialogButtonBox::Ok)
		->setEnabled(m_ui->appInputTextEdit->toPlainText().isEmpty() == false &&
					 (m_ui->rememberCheckBox->isChecked() == false || m_ui->presetNameEdit->text().isEmpty() == false));
}
