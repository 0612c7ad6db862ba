#include <QIcon>
#include <QJsonArray>

#include "AccessControlRuleListModel.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"


AccessControlRuleListModel::AccessControlRuleListModel(QObject* parent) :
	QAbstractListModel(parent)
{
	reload();
}



void AccessControlRuleListModel::reload()
{
	beginResetModel();

	m_accessControlRules.clear();

	// an element that is no object becomes an empty rule with action None, listed as disabled
	const auto rules = TalvoCore::config().accessControlRules();
	for (const auto& rule : rules)
	{
		m_accessControlRules.append(AccessControlRule(rule));
	}

	endResetModel();
}



int AccessControlRuleListModel::rowCount(const QModelIndex& parent) const
{
	if (parent.isValid())
	{
		return 0;
	}

	return m_accessControlRules.count();
}



QVariant AccessControlRuleListModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() == false || index.row() >= rowCount())
	{
		return {};
	}

	const auto& rule = m_accessControlRules[index.row()];

	switch (role)
	{
	case Qt::DisplayRole:
		return rule.name();
	case Qt::ToolTipRole:
		return rule.description();
	case Qt::DecorationRole:
		switch (rule.action())
		{
		case AccessControlRule::Action::Allow: return QIcon(QStringLiteral(":/configurator/vcs-normal.png"));
		case AccessControlRule::Action::Deny: return QIcon(QStringLiteral(":/configurator/vcs-conflicting.png"));
		case AccessControlRule::Action::AskForPermission: return QIcon(QStringLiteral(":/configurator/access-rule-ask.png"));
		case AccessControlRule::Action::None: return QIcon(QStringLiteral(":/configurator/vcs-removed.png"));
		}
		break;
	default:
		break;
	}

	return {};
}
