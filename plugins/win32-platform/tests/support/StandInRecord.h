// The one record that the stand-ins of the input lock's tests (filter library, its installer, the power
// configuration program) append their calls to, a line each, in the file named by StandInRecordVariable.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

constexpr auto StandInRecordVariable = "TALVO_TEST_STAND_IN_RECORD";

inline void appendToStandInRecord(const std::string& line)
{
	const char* path = std::getenv(StandInRecordVariable);
	if (path == nullptr || *path == 0)
	{
		return;
	}
	if (auto* file = std::fopen(path, "ab"))
	{
		std::fprintf(file, "%s\n", line.c_str());
		std::fclose(file);
	}
}

inline std::string joinedArguments(int argc, char** argv)
{
	std::string line;
	for (int i = 1; i < argc; ++i)
	{
		line += ' ';
		line += argv[i];
	}
	return line;
}
