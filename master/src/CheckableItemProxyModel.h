// Tri-state check boxes on the first column of a tree whose items carry a uid; the states belong to the
// proxy, keyed by uid, so they survive filtering and reloads of the source and can be saved.
#pragma once

#include <QHash>
#include <QIdentityProxyModel>
#include <QJsonArray>
#include <QUuid>

class CheckableItemProxyModel : public QIdentityProxyModel
{
	Q_OBJECT
public:
	CheckableItemProxyModel(int uidRole, QObject* parent = nullptr);

	void setException(int role, const QVariant& value);

	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
	Qt::ItemFlags flags(const QModelIndex& index) const override;

	QJsonArray saveStates() const;
	void loadStates(const QJsonArray& states);

private:
	Qt::CheckState storedState(const QModelIndex& index) const;
	static Qt::CheckState toCheckState(const QVariant& value);

	bool setChildData(const QModelIndex& index, Qt::CheckState checkState);
	void setParentData(const QModelIndex& index, Qt::CheckState checkState);
	void handleRowsInserted(const QModelIndex& parent, int first, int last);
	QModelIndex findUid(const QUuid& uid) const;
	void emitCheckStateChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

	const int m_uidRole;
	int m_exceptionRole{-1};
	QVariant m_exceptionValue;
	QHash<QUuid, Qt::CheckState> m_checkStates;
	// views must see no change signals between the begin and end of a model reset
	bool m_resetting{false};

};
