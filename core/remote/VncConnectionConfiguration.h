// Timing and image quality of a VNC connection.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT VncConnectionConfiguration
{
	Q_GADGET
public:
	enum class Quality {
		Highest,
		High,
		Medium,
		Low,
		Lowest
	};
	Q_ENUM(Quality)

};
