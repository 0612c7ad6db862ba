#include "NetworkObjectModel.h"
#include "NetworkObjectOverlayDataModel.h"

NetworkObjectOverlayDataModel::NetworkObjectOverlayDataModel(const QStringList& extraColumnHeaders,
															 QObject* parent) :
	ExtraColumnsProxyModel(parent)
{
	for (const auto& header : extraColumnHeaders)
	{
		appendColumn(header);
	}
}



QVariant NetworkObjectOverlayDataModel::data(const QModelIndex& index, int role) const
{
	if (index.column() == 0)
	{
		const auto uid = ExtraColumnsProxyModel::data(index, NetworkObjectModel::UidRole).toUuid();
		const auto it = m_overlayData.constFind(uid);
		if (it != m_overlayData.constEnd())
		{
			const auto value = it->value(role);
			if (value.isValid())
			{
				return value;
			}
		}
	}

	return ExtraColumnsProxyModel::data(index, role);
}



bool NetworkObjectOverlayDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
	if (index.column() > 0)
	{
		return ExtraColumnsProxyModel::setData(index, value, role);
	}

	const auto uid = ExtraColumnsProxyModel::data(index, NetworkObjectModel::UidRole).toUuid();
	if (uid.isNull())
	{
		return false;
	}

	auto& overlay = m_overlayData[uid];
	if (overlay.value(role) == value)
	{
		return true;
	}

	overlay[role] = value;
	Q_EMIT dataChanged(index, index, {role});

	return true;
}



QVariant NetworkObjectOverlayDataModel::extraColumnData(const QModelIndex& parent, int row, int extraColumn,
														int role) const
{
	if (role != ExtraColumnRole)
	{
		return {};
	}

	const auto uid = rowUid(parent, row);
	if (uid.isNull())
	{
		return {};
	}

	const auto it = m_extraColumnData.constFind(uid);
	if (it == m_extraColumnData.constEnd() || extraColumn < 0 || extraColumn >= it->size())
	{
		return {};
	}

	return it->at(extraColumn);
}



bool NetworkObjectOverlayDataModel::setExtraColumnData(const QModelIndex& parent, int row, int extraColumn,
													   const QVariant& data, int role)
{
	if (role != ExtraColumnRole || extraColumn < 0)
	{
		return false;
	}

	auto& values = m_extraColumnData[rowUid(parent, row)];
	if (extraColumn < values.size() && values.at(extraColumn) == data)
	{
		return true;
	}

	while (values.size() <= extraColumn)
	{
		values.append(QVariant());
	}
	values[extraColumn] = data;

	extraColumnDataChanged(parent, row, extraColumn, {ExtraColumnRole});

	return true;
}



QUuid NetworkObjectOverlayDataModel::rowUid(const QModelIndex& parent, int row) const
{
	return ExtraColumnsProxyModel::data(index(row, 0, parent), NetworkObjectModel::UidRole).toUuid();
}
