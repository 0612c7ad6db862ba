#include "VNCLog.h"

#include <QLoggingCategory>

#include <cstdio>

namespace {

Q_LOGGING_CATEGORY(ultraVncLogCategory, "UltraVNC", QtDebugMsg)

} // namespace

VNCLog vnclog;

void VNCLog::Print(int level, const char* format, ...) const
{
	va_list arguments;
	va_start(arguments, format);
	PrintArgs(level, format, arguments);
	va_end(arguments);
}

void VNCLog::PrintArgs(int level, const char* format, va_list arguments) const
{
	char message[MessageSize];
	// vsnprintf cuts a longer message and always terminates it
	if (std::vsnprintf(message, sizeof(message), format, arguments) < 0) {
		message[0] = 0;
	}

	QMessageLogger logger(nullptr, 0, nullptr, ultraVncLogCategory().categoryName());
	const auto& category = ultraVncLogCategory();
	switch (level) {
	case 1:
	case 2:
	case 5:
		if (category.isInfoEnabled()) {
			logger.info("%s", message);
		}
		break;
	case 3:
		if (category.isWarningEnabled()) {
			logger.warning("%s", message);
		}
		break;
	case 4:
	case 6:
		if (category.isCriticalEnabled()) {
			logger.critical("%s", message);
		}
		break;
	default:
		if (category.isDebugEnabled()) {
			logger.debug("%s", message);
		}
		break;
	}
}
