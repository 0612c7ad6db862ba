// What the server's test programs under Wine print for their Linux peer: one line per event, flushed at
// once, and every log line of the server as "log TYPE TEXT" with line breaks written as \n.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <cstdarg>
#include <cstdio>

inline void probeSay(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	std::vprintf(format, arguments);
	va_end(arguments);
	std::printf("\n");
	std::fflush(stdout);
}

inline void probeLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	static const char* const names[] = {"debug", "warning", "critical", "fatal", "info"};
	auto text = message;
	text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"))
		.replace(QLatin1Char('\r'), QLatin1String("\\r"));
	probeSay("log %s %s %s", names[type], context.category ? context.category : "-", text.toUtf8().constData());
}
