#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "AboutDialog.h"

#include "ui_AboutDialog.h"

namespace {

const auto VersionText = QStringLiteral("1.0");

}


AboutDialog::AboutDialog(QWidget* parent) :
	QDialog(parent),
	m_ui(std::make_unique<Ui::AboutDialog>())
{
	m_ui->setupUi(this);

	auto programName = QGuiApplication::applicationDisplayName();
	if (programName.isEmpty())
	{
		programName = QCoreApplication::applicationName();
	}

	setWindowTitle(tr("About %1 %2").arg(programName, VersionText));
	m_ui->label_2->setText(tr("About %1").arg(programName));
	m_ui->versionLabel->setText(VersionText);
	m_ui->label_4->setText(QStringLiteral("<a href=\"%1\">Quessa</a>").arg(QLatin1String(CompanyWebsite)));
	m_ui->collaboratorsLabel->setText(QStringLiteral("<a href=\"%1\">Quessa Ixo</a><br/><a href=\"%2\">Brantholm</a>")
										  .arg(QLatin1String(CompanyWebsite), QLatin1String(DistributorWebsite)));
}



AboutDialog::~AboutDialog() = default;



void AboutDialog::openCompanyWebsite()
{
	QDesktopServices::openUrl(QUrl(QLatin1String(CompanyWebsite)));
}
