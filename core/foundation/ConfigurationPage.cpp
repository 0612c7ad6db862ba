#include "ConfigurationPage.h"

ConfigurationPage::ConfigurationPage(QWidget* parent) :
	QWidget(parent)
{
}



ConfigurationPage::~ConfigurationPage() = default;
