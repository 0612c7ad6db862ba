// The modal choice of a location to add to those the console shows: every location of the directory, with
// a search field, never a computer.
#pragma once

#include <QDialog>
#include <QSortFilterProxyModel>

#include <memory>

#include "NetworkObjectFilterProxyModel.h"

class QAbstractItemModel;

namespace Ui {
class LocationDialog;
}

class LocationDialog : public QDialog
{
	Q_OBJECT
public:
	LocationDialog(QAbstractItemModel* networkObjectModel, QWidget* parent = nullptr);
	~LocationDialog() override;

	const QString& selectedLocation() const
	{
		return m_selectedLocation;
	}

public Q_SLOTS:
	void updateSearchFilter();
	void updateSelection(const QModelIndex& current, const QModelIndex& previous);

private:
	std::unique_ptr<Ui::LocationDialog> m_ui;
	// the sort model goes before the model it sorts
	NetworkObjectFilterProxyModel m_locationModel;
	QSortFilterProxyModel m_sortModel;
	QString m_selectedLocation;

};
