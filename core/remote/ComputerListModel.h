// The base list model of computers shown by the console.
#pragma once

#include <QAbstractListModel>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ComputerListModel : public QAbstractListModel
{
	Q_OBJECT
public:
	enum class DisplayRoleContent {
		UserAndComputerName,
		UserName,
		ComputerName
	};
	Q_ENUM(DisplayRoleContent)

	enum class UidRoleContent {
		NetworkObjectUid,
		SessionMetaDataHash
	};
	Q_ENUM(UidRoleContent)

	enum class GridSizingMode {
		FullLengthLabels,
		MaximizedThumbnails
	};
	Q_ENUM(GridSizingMode)

	enum class VisibilityMode {
		Normal,
		Blurred,
		Hidden
	};
	Q_ENUM(VisibilityMode)

	enum class SortOrder {
		ComputerAndUserName,
		UserName,
		ComputerName,
		LastPartOfUserName
	};
	Q_ENUM(SortOrder)

	enum class AspectRatio {
		Auto,
		AR16_9,
		AR16_10,
		AR3_2,
		AR4_3
	};
	Q_ENUM(AspectRatio)

	explicit ComputerListModel(QObject* parent = nullptr);

	Qt::ItemFlags flags(const QModelIndex& index) const override;

	Qt::DropActions supportedDragActions() const override;
	Qt::DropActions supportedDropActions() const override;

	DisplayRoleContent displayRoleContent() const
	{
		return m_displayRoleContent;
	}

	UidRoleContent uidRoleContent() const
	{
		return m_uidRoleContent;
	}

	GridSizingMode gridSizingMode() const
	{
		return m_gridSizingMode;
	}

	VisibilityMode visibilityMode() const
	{
		return m_visibilityMode;
	}

	SortOrder sortOrder() const
	{
		return m_sortOrder;
	}

	AspectRatio aspectRatio() const
	{
		return m_aspectRatio;
	}

private:
	DisplayRoleContent m_displayRoleContent{DisplayRoleContent::UserAndComputerName};
	UidRoleContent m_uidRoleContent{UidRoleContent::NetworkObjectUid};
	GridSizingMode m_gridSizingMode{GridSizingMode::FullLengthLabels};
	VisibilityMode m_visibilityMode{VisibilityMode::Normal};
	SortOrder m_sortOrder{SortOrder::ComputerAndUserName};
	AspectRatio m_aspectRatio{AspectRatio::Auto};

};
