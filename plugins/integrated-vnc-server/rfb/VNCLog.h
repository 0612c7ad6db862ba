// The integrated VNC server's printf-style log, carried into Qt logging (category "UltraVNC") by level:
// 1, 2 and 5 info, 3 warning, 4 and 6 critical, every other level debug; a message logged while the
// thread's last error is set is critical and carries the error's text.
#pragma once

#include <QtGlobal>

#include <cstdarg>
#include <string>

// "signature: text", the form of the server's log lines
#define VNCLOG_IN(signature, text) signature ": " text

class VNCLog
{
public:
	// a formatted message is cut to one less than this
	static constexpr int MessageSize = 1024;
	// room of a message with its error text
	static constexpr int MessageWithErrorSize = 2048;

	// the variable text goes in the arguments, never in the format
#if defined(__GNUC__)
	__attribute__((format(printf, 3, 4)))
#endif
	void Print(int level, const char* format, ...) const;
	void PrintArgs(int level, const char* format, va_list arguments) const;

	// the server's log settings: they change nothing of what is logged or where
	void SetMode(int mode);
	void SetLevel(int level);
	// an empty folder records the program directory
	void SetPath(const char* folder);
	void SetVideo(bool enabled);

	static QtMsgType messageType(int level);
	// what the message of an error code appends: " --" and the system text or "error code 0x%08X"
	static std::string errorSuffix(uint32_t code, const std::string& systemText);

private:
	int m_mode{0};
	int m_level{0};
	bool m_video{false};
	std::string m_path;
};

extern VNCLog vnclog;
