// One computer of a directory: name, host address, MAC address and location.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT Computer
{
	Q_GADGET
public:
	enum class NameSource {
		Default,
		HostAddress,
		SessionClientAddress,
		SessionClientName,
		SessionHostName,
		SessionMetaData,
		UserFullName,
		UserLoginName
	};
	Q_ENUM(NameSource)

};
