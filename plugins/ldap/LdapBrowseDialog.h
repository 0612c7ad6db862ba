// The modal "Browse LDAP" dialog: shows the directory as a tree and returns the DN or attribute name picked.
#pragma once

#include <QDialog>

class LdapBrowseModel;
class LdapConfiguration;

namespace Ui {
class LdapBrowseDialog;
}

class LdapBrowseDialog : public QDialog
{
	Q_OBJECT
public:
	explicit LdapBrowseDialog(const LdapConfiguration& configuration, QWidget* parent = nullptr);
	~LdapBrowseDialog() override;

	// each returns the full name picked, empty when cancelled
	QString browseBaseDn(const QString& dn);
	QString browseDn(const QString& dn);
	QString browseAttribute(const QString& dn);

private:
	QString browse(LdapBrowseModel* model, const QString& startDn, bool expand);

	Ui::LdapBrowseDialog* m_ui;
	const LdapConfiguration& m_configuration;

};
