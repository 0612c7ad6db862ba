#include "LdapBrowseDialog.h"
#include "LdapBrowseModel.h"
#include "LdapClient.h"

#include "ui_LdapBrowseDialog.h"

LdapBrowseDialog::LdapBrowseDialog(const LdapConfiguration& configuration, QWidget* parent) :
	QDialog(parent),
	m_ui(new Ui::LdapBrowseDialog),
	m_configuration(configuration)
{
	m_ui->setupUi(this);
}



LdapBrowseDialog::~LdapBrowseDialog()
{
	delete m_ui;
}



QString LdapBrowseDialog::browseBaseDn(const QString& dn)
{
	LdapBrowseModel model(LdapBrowseModel::BrowseBaseDN, m_configuration, this);
	return browse(&model, dn, false);
}



QString LdapBrowseDialog::browseDn(const QString& dn)
{
	LdapBrowseModel model(LdapBrowseModel::BrowseObjects, m_configuration, this);
	const auto expand = model.client().baseDn().toLower() == dn.toLower();
	return browse(&model, dn, expand);
}



QString LdapBrowseDialog::browseAttribute(const QString& dn)
{
	LdapBrowseModel model(LdapBrowseModel::BrowseAttributes, m_configuration, this);
	return browse(&model, dn, true);
}



QString LdapBrowseDialog::browse(LdapBrowseModel* model, const QString& startDn, bool expand)
{
	m_ui->treeView->setModel(model);

	if (startDn.isEmpty() == false)
	{
		const auto index = model->dnToIndex(startDn);
		m_ui->treeView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
		if (expand)
		{
			m_ui->treeView->expand(index);
		}
		// opens the nodes above it, so that the start is seen
		m_ui->treeView->scrollTo(index);
	}

	QString result;
	if (exec() == QDialog::Accepted)
	{
		result = model->data(m_ui->treeView->currentIndex(), LdapBrowseModel::ItemNameRole).toString();
	}

	// the model goes when the caller returns: the view must not keep it
	m_ui->treeView->setModel(nullptr);
	return result;
}
