// Edits one access-control rule in place: name, description, conditions with their subjects and
// arguments, the invert and ignore flags, and the action.
#pragma once

#include <QDialog>
#include <QMap>

#include "AccessControlRule.h"

namespace Ui {
class AccessControlRuleEditDialog;
}

class AccessControlRuleEditDialog : public QDialog
{
	Q_OBJECT
public:
	AccessControlRuleEditDialog(AccessControlRule& rule, QWidget* parent = nullptr);
	~AccessControlRuleEditDialog() override;

	void accept() override;

private:
	AccessControlRule::Subject subject(const QString& text) const;

	Ui::AccessControlRuleEditDialog* m_ui;
	AccessControlRule& m_rule;
	const QMap<AccessControlRule::Subject, QString> m_subjectNameMap;

};
