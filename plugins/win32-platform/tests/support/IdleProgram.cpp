// A program that does nothing until it is ended (or a bound passes); built under the file names of the
// on-screen keyboards, which Wine does not have, and as a file holder: given a file, it keeps the file
// open and says "ready" on standard output once it is.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
	constexpr DWORD LifetimeBound = 300000;

	HANDLE file = INVALID_HANDLE_VALUE;
	if (argc > 1)
	{
		file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
						   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (file == INVALID_HANDLE_VALUE)
		{
			std::fprintf(stderr, "could not open %ls: %lu\n", argv[1], GetLastError());
			return 1;
		}
		std::printf("ready\n");
		std::fflush(stdout);
	}

	Sleep(LifetimeBound);
	if (file != INVALID_HANDLE_VALUE)
	{
		CloseHandle(file);
	}
	return 0;
}
