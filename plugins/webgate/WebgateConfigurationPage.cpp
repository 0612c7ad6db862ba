#include "ConfigurationUiMapping.h"
#include "FileSystemBrowser.h"
#include "WebgateConfiguration.h"
#include "WebgateConfigurationPage.h"

#include "ui_WebgateConfigurationPage.h"

#define FOREACH_WEBGATE_PAGE_WIDGET(OP) \
	OP(httpServerEnabled) \
	OP(httpServerPort) \
	OP(connectionLifetime) \
	OP(connectionIdleTimeout) \
	OP(connectionAuthenticationTimeout) \
	OP(connectionLimit) \
	OP(httpsEnabled) \
	OP(tlsCertificateFile) \
	OP(tlsPrivateKeyFile)

WebgateConfigurationPage::WebgateConfigurationPage(WebgateConfiguration& configuration, QWidget* parent) :
	ConfigurationPage(parent),
	m_configuration(configuration),
	m_ui(new Ui::WebgateConfigurationPage)
{
	m_ui->setupUi(this);

	connect(m_ui->browseTlsCertificateFile, &QAbstractButton::clicked, this, [this]() {
		browseFile(m_ui->tlsCertificateFile);
	});
	connect(m_ui->browseTlsPrivateKeyFile, &QAbstractButton::clicked, this, [this]() {
		browseFile(m_ui->tlsPrivateKeyFile);
	});

	Configuration::UiMapping::setFlags(this, Configuration::Property::Flag::Advanced);
}



WebgateConfigurationPage::~WebgateConfigurationPage()
{
	delete m_ui;
}



void WebgateConfigurationPage::initWidgetsFromProperties()
{
#define INIT_WIDGET(name) \
	Configuration::UiMapping::initWidgetFromProperty(m_configuration.name##Property(), m_ui->name); \
	Configuration::UiMapping::setFlags(m_ui->name, Configuration::Property::Flag::Advanced);

	FOREACH_WEBGATE_PAGE_WIDGET(INIT_WIDGET)
#undef INIT_WIDGET
}



void WebgateConfigurationPage::bindWidgetsToProperties()
{
#define BIND_WIDGET(name) \
	Configuration::UiMapping::connectWidgetToProperty(m_configuration.name##Property(), m_ui->name);

	FOREACH_WEBGATE_PAGE_WIDGET(BIND_WIDGET)
#undef BIND_WIDGET
}



void WebgateConfigurationPage::applySettings()
{
}



void WebgateConfigurationPage::browseFile(QLineEdit* lineEdit)
{
	FileSystemBrowser browser(FileSystemBrowser::ExistingFile, this);
	browser.setExpandPath(true);
	browser.setShrinkPath(true);
	browser.exec(lineEdit);
}
