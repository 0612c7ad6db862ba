// A process that only waits: until the named event in its first argument is set (then it ends with exit
// code 3), or, without an argument, until it is ended. It stands in for a session's server and, copied
// as winlogon.exe, for the process a server takes its token from.
#include <windows.h>

int main(int argc, char** argv)
{
	if (argc > 1)
	{
		const auto event = CreateEventA(nullptr, TRUE, FALSE, argv[1]);
		if (event == nullptr)
		{
			return 2;
		}
		WaitForSingleObject(event, INFINITE);
		return 3;
	}

	Sleep(INFINITE);
	return 0;
}
