// Processor time that a running process has used, for benchmarks that start programs.
#pragma once

#include <QFile>

#include <unistd.h>

// User plus system time of the process (all its threads) in seconds, in clock ticks (10 ms here);
// -1 when it cannot be read.
inline double processorSeconds(qint64 pid)
{
	QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
	if (file.open(QFile::ReadOnly) == false)
	{
		return -1;
	}
	const auto stat = file.readAll();
	// the command name in parentheses may hold spaces; fields 14 and 15 are utime and stime
	const auto fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
	constexpr int UserTimeIndex = 14 - 3;
	constexpr int SystemTimeIndex = 15 - 3;
	if (fields.size() <= SystemTimeIndex)
	{
		return -1;
	}
	return double(fields[UserTimeIndex].toLongLong() + fields[SystemTimeIndex].toLongLong()) /
		   double(::sysconf(_SC_CLK_TCK));
}
