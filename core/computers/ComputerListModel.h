// The base list model of computers shown by the console.
#pragma once

#include <QAbstractListModel>

#include "RemoteSettingTypes.h"
#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ComputerListModel : public QAbstractListModel
{
	Q_OBJECT
public:
	using DisplayRoleContent = RemoteSettingTypes::DisplayRoleContent;
	using UidRoleContent = RemoteSettingTypes::UidRoleContent;
	using GridSizingMode = RemoteSettingTypes::GridSizingMode;
	using VisibilityMode = RemoteSettingTypes::VisibilityMode;
	using SortOrder = RemoteSettingTypes::SortOrder;
	using AspectRatio = RemoteSettingTypes::AspectRatio;

	// the item data roles of every computer view of the console
	enum Roles {
		UidRole = Qt::UserRole,
		StateRole,
		UserLoginNameRole,
		FramebufferRole = Qt::UserRole + 5,
		ControlInterfaceRole
	};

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
