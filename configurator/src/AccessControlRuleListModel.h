// The access-control rules of the running configuration, in evaluation order, one row per rule.
#pragma once

#include <QAbstractListModel>

#include "AccessControlRule.h"

class AccessControlRuleListModel : public QAbstractListModel
{
	Q_OBJECT
public:
	explicit AccessControlRuleListModel(QObject* parent = nullptr);

	void reload();

	int rowCount(const QModelIndex& parent = QModelIndex()) const override;
	QVariant data(const QModelIndex& index, int role) const override;

private:
	QList<AccessControlRule> m_accessControlRules;

};
