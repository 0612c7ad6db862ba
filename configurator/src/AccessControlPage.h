// The configurator's access-control page: the mode, the authorised user groups, the ordered rules with
// their editor, and a test for each restrictive mode.
#pragma once

#include <QJsonArray>

#include "AccessControlRuleListModel.h"
#include "AccessControlRulesTestDialog.h"
#include "ConfigurationPage.h"

namespace Ui {
class AccessControlPage;
}

class AccessControlPage : public ConfigurationPage
{
	Q_OBJECT
public:
	explicit AccessControlPage(QWidget* parent = nullptr);
	~AccessControlPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private Q_SLOTS:
	void addAccessGroup();
	void removeAccessGroup();
	void updateAccessGroupsLists();
	void addAccessControlRule();
	void removeAccessControlRule();
	void editAccessControlRule();
	void moveAccessControlRuleDown();
	void moveAccessControlRuleUp();
	void testUserGroupsAccessControl();
	void testAccessControlRules();

private:
	int selectedRuleRow() const;
	void storeAccessControlRules(const QJsonArray& rules, int row);
	void writeAccessGroups();

	Ui::AccessControlPage* m_ui;
	QStringList m_accessGroups;
	AccessControlRuleListModel m_accessControlRulesModel;
	AccessControlRulesTestDialog m_accessControlRulesTestDialog;

};
