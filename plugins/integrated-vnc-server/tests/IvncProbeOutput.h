// What the server's test programs under Wine print for their Linux peer: one line per event, flushed at
// once, and every log line of the server as "log TYPE TEXT" with line breaks written as \n.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <cstdarg>
#include <cstdio>
#include <string>

// The server's threads log while the main thread answers its peer: each line goes out in one write, since
// the stream is locked per call only and a line written in parts could take in another thread's text.
inline void probeSay(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	va_list measuring;
	va_copy(measuring, arguments);
	const int length = std::vsnprintf(nullptr, 0, format, measuring);
	va_end(measuring);
	if (length >= 0) {
		std::string line(size_t(length) + 1, '\0');
		std::vsnprintf(line.data(), line.size(), format, arguments);
		line.back() = '\n';
		std::fwrite(line.data(), 1, line.size(), stdout);
		std::fflush(stdout);
	}
	va_end(arguments);
}

inline void probeLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	static const char* const names[] = {"debug", "warning", "critical", "fatal", "info"};
	auto text = message;
	text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"))
		.replace(QLatin1Char('\r'), QLatin1String("\\r"));
	probeSay("log %s %s %s", names[type], context.category ? context.category : "-", text.toUtf8().constData());
}
