// The base list model of computers shown by the console.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ComputerListModel
{
	Q_GADGET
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

};
