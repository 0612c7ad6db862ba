#include "AccessControlProvider.h"
#include "AccessControlRuleEditDialog.h"

#include "ui_AccessControlRuleEditDialog.h"

namespace {

using Condition = AccessControlRule::Condition;
using Subject = AccessControlRule::Subject;

// conditions the form offers no widget for: an edit keeps them as they were, since dropping an
// enabled one would widen what the rule applies to
constexpr Condition ConditionsWithoutWidget[] = {
	Condition::NoUserLoggedInRemotely,
	Condition::AccessedUserLoggedInLocally,
	Condition::UserSession,
	Condition::AuthenticationMethod
};

}


AccessControlRuleEditDialog::AccessControlRuleEditDialog(AccessControlRule& rule, QWidget* parent) :
	QDialog(parent),
	m_ui(new Ui::AccessControlRuleEditDialog),
	m_rule(rule),
	m_subjectNameMap({
		{Subject::AccessingUser, tr("Accessing user")},
		{Subject::AccessingComputer, tr("Accessing computer")},
		{Subject::LocalUser, tr("Local (logged on) user")},
		{Subject::LocalComputer, tr("Local computer")},
	})
{
	m_ui->setupUi(this);

	AccessControlProvider accessControlProvider;

	m_ui->isMemberOfGroupSubjectComboBox->addItem(m_subjectNameMap[Subject::AccessingUser],
												  QVariant::fromValue(Subject::AccessingUser));
	m_ui->isMemberOfGroupSubjectComboBox->addItem(m_subjectNameMap[Subject::LocalUser],
												  QVariant::fromValue(Subject::LocalUser));
	m_ui->isAtLocationSubjectComboBox->addItem(m_subjectNameMap[Subject::AccessingComputer],
											   QVariant::fromValue(Subject::AccessingComputer));
	m_ui->isAtLocationSubjectComboBox->addItem(m_subjectNameMap[Subject::LocalComputer],
											   QVariant::fromValue(Subject::LocalComputer));

	m_ui->groupsComboBox->addItems(accessControlProvider.userGroups());
	m_ui->locationsComboBox->addItems(accessControlProvider.locations());

	m_ui->ruleNameLineEdit->setText(rule.name());
	m_ui->ruleDescriptionLineEdit->setText(rule.description());
	m_ui->ignoreConditionsCheckBox->setChecked(rule.areConditionsIgnored());
	m_ui->invertConditionsCheckBox->setChecked(rule.areConditionsInverted());

	m_ui->isMemberOfGroupCheckBox->setChecked(rule.conditionEnabled(Condition::MemberOfUserGroup));
	m_ui->hasCommonGroupsCheckBox->setChecked(rule.conditionEnabled(Condition::GroupsInCommon));
	m_ui->isAtLocationCheckBox->setChecked(rule.conditionEnabled(Condition::LocatedAt));
	m_ui->hasCommonLocationsCheckBox->setChecked(rule.conditionEnabled(Condition::SameLocation));
	m_ui->isLocalHostAccessCheckBox->setChecked(rule.conditionEnabled(Condition::AccessFromLocalHost));
	m_ui->isLocalUserAccessCheckBox->setChecked(rule.conditionEnabled(Condition::AccessFromLocalUser));
	m_ui->isSameUserAccessCheckBox->setChecked(rule.conditionEnabled(Condition::AccessFromAlreadyConnectedUser));
	m_ui->noUserLoggedOnCheckBox->setChecked(rule.conditionEnabled(Condition::NoUserLoggedOn));
	m_ui->computerAlreadyBeingAccessed->setChecked(rule.conditionEnabled(Condition::ComputerAlreadyBeingAccessed));

	// a subject without a text (None) leaves the first item current
	const auto groupSubject = m_subjectNameMap.value(rule.conditionSubject(Condition::MemberOfUserGroup));
	if (groupSubject.isEmpty() == false)
	{
		m_ui->isMemberOfGroupSubjectComboBox->setCurrentText(groupSubject);
	}
	const auto locationSubject = m_subjectNameMap.value(rule.conditionSubject(Condition::LocatedAt));
	if (locationSubject.isEmpty() == false)
	{
		m_ui->isAtLocationSubjectComboBox->setCurrentText(locationSubject);
	}

	m_ui->groupsComboBox->setCurrentText(rule.conditionArgument(Condition::MemberOfUserGroup));
	m_ui->locationsComboBox->setCurrentText(rule.conditionArgument(Condition::LocatedAt));

	// the word-wrapped note under the conditions needs the height for the width, which the size hint leaves out
	const auto width = sizeHint().width();
	setMinimumHeight(layout()->totalHeightForWidth(width));

	switch (rule.action())
	{
	case AccessControlRule::Action::None: m_ui->actionNoneRadioButton->setChecked(true); break;
	case AccessControlRule::Action::Allow: m_ui->actionAllowRadioButton->setChecked(true); break;
	case AccessControlRule::Action::Deny: m_ui->actionDenyRadioButton->setChecked(true); break;
	case AccessControlRule::Action::AskForPermission: m_ui->actionAskForPermissionRadioButton->setChecked(true); break;
	}
}



AccessControlRuleEditDialog::~AccessControlRuleEditDialog()
{
	delete m_ui;
}



void AccessControlRuleEditDialog::accept()
{
	// a fresh rule drops the records of conditions this form does not know, except those kept on purpose
	AccessControlRule rule;
	for (const auto condition : ConditionsWithoutWidget)
	{
		if (m_rule.conditions().contains(condition))
		{
			const auto& setting = m_rule.conditions()[condition];
			rule.setConditionEnabled(condition, setting.enabled);
			rule.setConditionSubject(condition, setting.subject);
			rule.setConditionArgument(condition, setting.argument);
		}
	}

	rule.setName(m_ui->ruleNameLineEdit->text());
	rule.setDescription(m_ui->ruleDescriptionLineEdit->text());
	rule.setConditionsIgnored(m_ui->ignoreConditionsCheckBox->isChecked());
	rule.setConditionsInverted(m_ui->invertConditionsCheckBox->isChecked());

	rule.setConditionEnabled(Condition::MemberOfUserGroup, m_ui->isMemberOfGroupCheckBox->isChecked());
	rule.setConditionSubject(Condition::MemberOfUserGroup, subject(m_ui->isMemberOfGroupSubjectComboBox->currentText()));
	rule.setConditionArgument(Condition::MemberOfUserGroup, m_ui->groupsComboBox->currentText());

	rule.setConditionEnabled(Condition::GroupsInCommon, m_ui->hasCommonGroupsCheckBox->isChecked());

	rule.setConditionEnabled(Condition::LocatedAt, m_ui->isAtLocationCheckBox->isChecked());
	rule.setConditionSubject(Condition::LocatedAt, subject(m_ui->isAtLocationSubjectComboBox->currentText()));
	rule.setConditionArgument(Condition::LocatedAt, m_ui->locationsComboBox->currentText());

	rule.setConditionEnabled(Condition::SameLocation, m_ui->hasCommonLocationsCheckBox->isChecked());
	rule.setConditionEnabled(Condition::AccessFromLocalHost, m_ui->isLocalHostAccessCheckBox->isChecked());
	rule.setConditionEnabled(Condition::AccessFromLocalUser, m_ui->isLocalUserAccessCheckBox->isChecked());
	rule.setConditionEnabled(Condition::AccessFromAlreadyConnectedUser, m_ui->isSameUserAccessCheckBox->isChecked());
	rule.setConditionEnabled(Condition::NoUserLoggedOn, m_ui->noUserLoggedOnCheckBox->isChecked());
	rule.setConditionEnabled(Condition::ComputerAlreadyBeingAccessed, m_ui->computerAlreadyBeingAccessed->isChecked());

	if (m_ui->actionAllowRadioButton->isChecked())
	{
		rule.setAction(AccessControlRule::Action::Allow);
	}
	else if (m_ui->actionDenyRadioButton->isChecked())
	{
		rule.setAction(AccessControlRule::Action::Deny);
	}
	else if (m_ui->actionAskForPermissionRadioButton->isChecked())
	{
		rule.setAction(AccessControlRule::Action::AskForPermission);
	}
	else
	{
		rule.setAction(AccessControlRule::Action::None);
	}

	m_rule = rule;

	QDialog::accept();
}



AccessControlRule::Subject AccessControlRuleEditDialog::subject(const QString& text) const
{
	return m_subjectNameMap.key(text, Subject::None);
}
