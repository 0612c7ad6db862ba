#include "VNCLog.h"
#include "IvncSystem.h"
#include "ProgramDirectory.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstring>


namespace {

Q_LOGGING_CATEGORY(ultraVncLogCategory, "UltraVNC", QtDebugMsg)

void emitMessage(QtMsgType type, const char* message)
{
	const auto& category = ultraVncLogCategory();
	if (category.isEnabled(type) == false) {
		return;
	}
	QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
	switch (type) {
	case QtInfoMsg:
		logger.info("%s", message);
		break;
	case QtWarningMsg:
		logger.warning("%s", message);
		break;
	case QtCriticalMsg:
		logger.critical("%s", message);
		break;
	default:
		logger.debug("%s", message);
		break;
	}
}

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
	auto& system = IvncSystem::current();
	const auto error = system.lastError();

	char message[MessageWithErrorSize];
	// vsnprintf cuts a longer message and always terminates it
	if (std::vsnprintf(message, MessageSize, format, arguments) < 0) {
		message[0] = 0;
	}
	system.clearLastError();

	if (error != 0) {
		const auto suffix = errorSuffix(error, system.errorText(error));
		std::snprintf(message + std::strlen(message), sizeof(message) - std::strlen(message), "%s", suffix.c_str());
		emitMessage(QtCriticalMsg, message);
	} else {
		emitMessage(messageType(level), message);
	}
	// Qt's own logging may leave an error behind: it is not the caller's, and must not make the thread's
	// next message critical
	system.clearLastError();
}

QtMsgType VNCLog::messageType(int level)
{
	switch (level) {
	case 1:
	case 2:
	case 5:
		return QtInfoMsg;
	case 3:
		return QtWarningMsg;
	case 4:
	case 6:
		return QtCriticalMsg;
	default:
		return QtDebugMsg;
	}
}

std::string VNCLog::errorSuffix(uint32_t code, const std::string& systemText)
{
	if (systemText.empty() == false) {
		return " --" + systemText;
	}
	char text[32];
	std::snprintf(text, sizeof(text), " --error code 0x%08X", unsigned(code));
	return text;
}

void VNCLog::SetMode(int mode)
{
	m_mode = mode;
}

void VNCLog::SetLevel(int level)
{
	m_level = level;
}

void VNCLog::SetPath(const char* folder)
{
	m_path = (folder && folder[0]) ? folder : programDirectory;
}

void VNCLog::SetVideo(bool enabled)
{
	m_video = enabled;
}
