// Stands in for the power configuration program powercfg.exe: records its arguments and answers
// "/getactivescheme" with the text in TALVO_TEST_ACTIVE_POWER_SCHEME.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "StandInRecord.h"

int main(int argc, char** argv)
{
	appendToStandInRecord("powercfg" + joinedArguments(argc, argv));

	if (argc > 1 && std::strcmp(argv[1], "/getactivescheme") == 0)
	{
		if (const char* answer = std::getenv("TALVO_TEST_ACTIVE_POWER_SCHEME"))
		{
			std::fputs(answer, stdout);
		}
	}
	return 0;
}
