// The integrated VNC server's printf-style log, carried into Qt logging (category "UltraVNC") by level:
// 1, 2 and 5 info, 3 warning, 4 and 6 critical, every other level debug.
#pragma once

#include <cstdarg>

// "signature: text", the form of the server's log lines
#define VNCLOG_IN(signature, text) signature ": " text

class VNCLog
{
public:
	static constexpr int MessageSize = 1024;

#if defined(__GNUC__)
	__attribute__((format(printf, 3, 4)))
#endif
	void Print(int level, const char* format, ...) const;
	void PrintArgs(int level, const char* format, va_list arguments) const;
};

extern VNCLog vnclog;
