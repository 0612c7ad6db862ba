// A child for the tests of programs started in another session or as another user. Plain Win32 and
// linked statically, so that copies of it run from any folder and under any name with whatever
// environment they are given.
//   REPORT-FILE [HANDLE [ARGUMENT...]]   writes what it was started with to REPORT-FILE (UTF-8 lines)
//   --wait SECONDS                        does nothing for at most that long, as a process to be found
// The report: "commandLine=", one "argument=" per parsed argument, one "environment=" per entry,
// "currentDirectory=", "startupDesktop=", "threadDesktop=" (station\desktop), "usesStdHandles=0|1",
// "inheritedHandle=0|1" (whether the handle value HANDLE, given in decimal, is open in this process),
// "stdinBytes=" (hex of what it read until the end of its input, only when it was given standard
// handles) and "end=1" last.
#include <string>

#include <windows.h>
#include <shellapi.h>

namespace {

std::string utf8(const wchar_t* text, int length = -1)
{
	if (text == nullptr)
	{
		return {};
	}
	const auto size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
	std::string result(size_t(size > 0 ? size : 0), '\0');
	if (size > 0)
	{
		WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
	}
	if (length < 0 && result.empty() == false)
	{
		result.pop_back();
	}
	return result;
}

std::string objectName(HANDLE object)
{
	wchar_t name[256]{};
	DWORD needed = 0;
	if (GetUserObjectInformationW(object, UOI_NAME, name, sizeof(name) - sizeof(wchar_t), &needed) == FALSE)
	{
		return {};
	}
	return utf8(name);
}

std::string hex(const std::string& bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string result;
	for (const auto byte : bytes)
	{
		result += digits[(unsigned char)byte >> 4];
		result += digits[(unsigned char)byte & 15];
	}
	return result;
}

}


int main()
{
	int argumentCount = 0;
	auto** arguments = CommandLineToArgvW(GetCommandLineW(), &argumentCount);
	if (arguments == nullptr || argumentCount < 2)
	{
		return 2;
	}

	if (argumentCount >= 3 && lstrcmpW(arguments[1], L"--wait") == 0)
	{
		Sleep(DWORD(_wtoi(arguments[2])) * 1000);
		return 0;
	}

	std::string report;
	const auto line = [&report](const char* name, const std::string& value) {
		report += name;
		report += '=';
		report += value;
		report += '\n';
	};

	line("commandLine", utf8(GetCommandLineW()));
	for (int i = 0; i < argumentCount; ++i)
	{
		line("argument", utf8(arguments[i]));
	}

	auto* environment = GetEnvironmentStringsW();
	for (const auto* entry = environment; entry != nullptr && *entry != 0; entry += lstrlenW(entry) + 1)
	{
		line("environment", utf8(entry));
	}
	FreeEnvironmentStringsW(environment);

	wchar_t directory[MAX_PATH + 1]{};
	GetCurrentDirectoryW(MAX_PATH, directory);
	line("currentDirectory", utf8(directory));

	STARTUPINFOW startupInfo{};
	startupInfo.cb = sizeof(startupInfo);
	GetStartupInfoW(&startupInfo);
	line("startupDesktop", utf8(startupInfo.lpDesktop));
	line("threadDesktop", objectName(GetProcessWindowStation()) + "\\" + objectName(GetThreadDesktop(GetCurrentThreadId())));
	const auto usesStdHandles = (startupInfo.dwFlags & STARTF_USESTDHANDLES) != 0;
	line("usesStdHandles", usesStdHandles ? "1" : "0");

	if (argumentCount >= 3)
	{
		const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(_wtoi64(arguments[2])));
		DWORD flags = 0;
		line("inheritedHandle", handle != nullptr && GetHandleInformation(handle, &flags) ? "1" : "0");
	}

	if (usesStdHandles)
	{
		std::string input;
		char buffer[4096];
		DWORD count = 0;
		while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &count, nullptr) && count > 0)
		{
			input.append(buffer, count);
		}
		line("stdinBytes", hex(input));
	}
	line("end", "1");

	// written under a temporary name and renamed, so that a reader never sees half a report
	const std::wstring target = arguments[1];
	const auto temporary = target + L".part";
	const auto file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE)
	{
		return 3;
	}
	DWORD written = 0;
	const auto complete = WriteFile(file, report.data(), DWORD(report.size()), &written, nullptr) && written == report.size();
	CloseHandle(file);
	if (complete == false || MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE)
	{
		return 4;
	}

	LocalFree(arguments);
	return 0;
}
