// The log of one program instance: level filtering, log file, standard error and system log.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT Logger
{
	Q_GADGET
public:
	enum class LogLevel {
		Nothing,
		Critical,
		Error,
		Warning,
		Info,
		Debug,
		Default = Warning
	};
	Q_ENUM(LogLevel)

};
