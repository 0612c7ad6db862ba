// The computers the teacher picked out of the main view for the spotlight: only they pass, served as
// their full screens at the panel's size, and they run in real time while the panel asks for it.
#pragma once

#include <QSortFilterProxyModel>

#include "ComputerControlInterface.h"

class SpotlightModel : public QSortFilterProxyModel
{
	Q_OBJECT
public:
	SpotlightModel(QAbstractItemModel* sourceModel, QObject* parent = nullptr);

	void setIconSize(const QSize& size);

	bool updateInRealtime() const
	{
		return m_updateInRealtime;
	}

	void setUpdateInRealtime(bool enabled);

	void add(const ComputerControlInterface::Pointer& controlInterface);
	void remove(const ComputerControlInterface::Pointer& controlInterface);
	// computers that left the watched computers: they are dropped without touching their update mode
	void forget(const ComputerControlInterface* controlInterface);
	void forgetAll();

	const ComputerControlInterfaceList& controlInterfaces() const
	{
		return m_controlInterfaces;
	}

	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
	bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
	ComputerControlInterface::UpdateMode updateMode() const;

	QSize m_iconSize{-1, -1};
	bool m_updateInRealtime{false};
	ComputerControlInterfaceList m_controlInterfaces;

};
