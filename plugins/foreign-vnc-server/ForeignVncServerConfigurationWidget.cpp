#include "ForeignVncServerConfiguration.h"
#include "ForeignVncServerConfigurationWidget.h"

#include "ui_ForeignVncServerConfigurationWidget.h"

namespace {

// the configurator shows or hides settings by these flags
void setPropertyFlags(QWidget* widget, Configuration::Property::Flags flags)
{
	widget->setProperty("ConfigPropertyFlags", QVariant::fromValue(flags));
}

}


ForeignVncServerConfigurationWidget::ForeignVncServerConfigurationWidget(ForeignVncServerConfiguration* configuration,
																	   QWidget* parent) :
	QWidget(parent),
	m_ui(new Ui::ForeignVncServerConfigurationWidget),
	m_configuration(configuration)
{
	m_ui->setupUi(this);

	// initialised before connecting, so that showing a value clamped to the range stores nothing
	m_ui->serverPort->setValue(m_configuration->serverPort());
	setPropertyFlags(m_ui->serverPort, Configuration::Property::Flag::Standard);

	const auto password = m_configuration->password();
	if (password.encrypted().isEmpty() == false)
	{
		const auto plainText = password.plainText();
		if (plainText.has_value())
		{
			m_ui->password->setText(QString::fromUtf8(plainText->toByteArray()));
		}
		else
		{
			// the field stays empty, and the stored text stays until a new password is typed
			qCritical() << "could not decrypt the stored password setting of the foreign VNC server: showing none";
		}
	}
	setPropertyFlags(m_ui->password, Configuration::Property::Flag::Standard);

	connect(m_ui->serverPort, &QSpinBox::valueChanged, m_configuration,
			&ForeignVncServerConfiguration::setServerPort);
	connect(m_ui->password, &QLineEdit::textChanged, m_configuration, [this](const QString& text) {
		m_configuration->setPassword(Configuration::Password::fromPlainText(text.toUtf8()));
	});
}



ForeignVncServerConfigurationWidget::~ForeignVncServerConfigurationWidget()
{
	delete m_ui;
}
