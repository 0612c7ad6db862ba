// How the probes that run the plugin in a core object hand a log message to their test: one line
// "log:<level>:<text>", the level one of debug, info, warning, critical.
#pragma once

#include <QString>

inline QString probeLogLine(QtMsgType type, const QString& message)
{
	const char* level = "debug";
	switch (type)
	{
	case QtInfoMsg: level = "info"; break;
	case QtWarningMsg: level = "warning"; break;
	case QtCriticalMsg:
	case QtFatalMsg: level = "critical"; break;
	default: break;
	}
	return QStringLiteral("log:%1:%2").arg(QLatin1String(level), message);
}
