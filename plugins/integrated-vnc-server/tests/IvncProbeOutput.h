// What the server's test programs under Wine print for their Linux peer: one line per event, flushed at
// once, and every log line of the server as "log TYPE TEXT" with line breaks written as \n.
#pragma once

#include <windows.h>

#include <QLoggingCategory>
#include <QString>

#include <cstdarg>
#include <cstdio>
#include <string>

// a line is written whole: the server's threads log while the probe reports. A slim lock, which holds no
// handle: MinGW's std::mutex makes an event the first time two threads meet at it and keeps it for good,
// which a program that counts its handles would take for a leak of the server's
inline void probeSay(const char* format, ...)
{
	static SRWLOCK lock = SRWLOCK_INIT;
	va_list arguments;
	va_start(arguments, format);
	va_list measure;
	va_copy(measure, arguments);
	const int length = std::vsnprintf(nullptr, 0, format, measure);
	va_end(measure);
	std::string line(size_t(length > 0 ? length : 0), '\0');
	if (length > 0) {
		std::vsnprintf(line.data(), line.size() + 1, format, arguments);
	}
	va_end(arguments);
	line += '\n';
	AcquireSRWLockExclusive(&lock);
	std::fwrite(line.data(), 1, line.size(), stdout);
	std::fflush(stdout);
	ReleaseSRWLockExclusive(&lock);
}

inline void probeLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	static const char* const names[] = {"debug", "warning", "critical", "fatal", "info"};
	auto text = message;
	text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"))
		.replace(QLatin1Char('\r'), QLatin1String("\\r"));
	probeSay("log %s %s %s", names[type], context.category ? context.category : "-", text.toUtf8().constData());
}
