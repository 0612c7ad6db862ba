// Lays the console's own data over the directory's, keyed by object uid so it survives reloads, and adds
// extra columns such as the logged-on user.
#pragma once

#include <QHash>
#include <QMap>
#include <QUuid>

#include "ExtraColumnsProxyModel.h"

class NetworkObjectOverlayDataModel : public ExtraColumnsProxyModel
{
	Q_OBJECT
public:
	explicit NetworkObjectOverlayDataModel(const QStringList& extraColumnHeaders, QObject* parent = nullptr);

	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

	QVariant extraColumnData(const QModelIndex& parent, int row, int extraColumn,
							 int role = Qt::DisplayRole) const override;
	bool setExtraColumnData(const QModelIndex& parent, int row, int extraColumn, const QVariant& data,
							int role = Qt::EditRole) override;

private:
	QUuid rowUid(const QModelIndex& parent, int row) const;

	static constexpr int ExtraColumnRole = Qt::DisplayRole;

	QHash<QUuid, QMap<int, QVariant>> m_overlayData;
	QHash<QUuid, QVariantList> m_extraColumnData;

};
