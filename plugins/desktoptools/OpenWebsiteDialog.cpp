#include <QPushButton>
#include <QUrl>

#include "OpenWebsiteDialog.h"
#include "ui_OpenWebsiteDialog.h"

OpenWebsiteDialog::OpenWebsiteDialog(QWidget* parent) :
	QDialog(parent),
	m_ui(new Ui::OpenWebsiteDialog)
{
	m_ui->setupUi(this);

	connect(m_ui->websiteLineEdit, &QLineEdit::textChanged, this, &OpenWebsiteDialog::updateOkButton);
	connect(m_ui->rememberCheckBox, &QCheckBox::toggled, this, &OpenWebsiteDialog::updateOkButton);
	connect(m_ui->presetNameEdit, &QLineEdit::textChanged, this, &OpenWebsiteDialog::updateOkButton);

	updateOkButton();

	m_ui->websiteLineEdit->setFocus();
}



OpenWebsiteDialog::~OpenWebsiteDialog()
{
	delete m_ui;
}



void OpenWebsiteDialog::accept()
{
	// kept as typed: the computers add the scheme themselves
	m_website = m_ui->websiteLineEdit->text();
	m_remember = m_ui->rememberCheckBox->isChecked();
	m_saveItemName = m_ui->presetNameEdit->text();

	QDialog::accept();
}



void OpenWebsiteDialog::updateOkButton()
{
	const auto text = m_ui->websiteLineEdit->text();
	auto url = QUrl(text, QUrl::TolerantMode);
	if (url.scheme().isEmpty())
	{
		url = QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
	}

	// "http://" alone still parses as a valid URL
	m_ui->buttonBox->button(QDialogButtonBox::Ok)
		->setEnabled(url.host().isEmpty() == false && url.isValid() &&
					 (m_ui->rememberCheckBox->isChecked() == false || m_ui->presetNameEdit->text().isEmpty() == false));
}
