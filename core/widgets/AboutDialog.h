// The about box of the graphical programs: name, version, maker, publisher, support and collaborators.
#pragma once

#include <QDialog>

#include <memory>

#include "TalvoCoreExport.h"

namespace Ui {
class AboutDialog;
}

class TALVO_CORE_EXPORT AboutDialog : public QDialog
{
	Q_OBJECT
public:
	static constexpr auto CompanyWebsite = "https://www.quessa-ixo.example/";
	static constexpr auto DistributorWebsite = "https://www.brantholm.example/";

	explicit AboutDialog(QWidget* parent = nullptr);
	~AboutDialog() override;

public Q_SLOTS:
	void openCompanyWebsite();

private:
	std::unique_ptr<Ui::AboutDialog> m_ui;

};
