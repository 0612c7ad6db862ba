// The built-in monitoring mode: state pushed to consoles and the queries it answers.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT MonitoringMode
{
	Q_GADGET
public:
	enum class GuestUserIdentityExtensionType {
		None,
		Prefix,
		Suffix
	};
	Q_ENUM(GuestUserIdentityExtensionType)

};
