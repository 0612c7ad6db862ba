// Stands in for the filter driver's installer: records its arguments and ends with the exit code in
// TALVO_TEST_INSTALLER_EXIT_CODE (0 without it); "hang" makes it wait, for at most HangBound, so that the
// caller's time limit has to end it.
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "StandInRecord.h"

namespace {

constexpr DWORD HangBound = 300000;

}

int main(int argc, char** argv)
{
	appendToStandInRecord("installer" + joinedArguments(argc, argv));

	const char* exitCode = std::getenv("TALVO_TEST_INSTALLER_EXIT_CODE");
	if (exitCode != nullptr && std::strcmp(exitCode, "hang") == 0)
	{
		Sleep(HangBound);
		return 0;
	}
	return exitCode != nullptr ? std::atoi(exitCode) : 0;
}
