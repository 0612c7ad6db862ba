#include "ProgramDirectory.h"

#include <cstring>

char programDirectory[ProgramDirectorySize] = {};

std::string programDirectoryOf(const char* modulePath)
{
	std::string path(modulePath);
	const auto backslash = path.rfind('\\');
	if (backslash != std::string::npos) {
		path.resize(backslash);
	}
	return path;
}

void setProgramDirectory(const char* modulePath)
{
	if (modulePath == nullptr) {
		return;
	}
	const auto folder = programDirectoryOf(modulePath);
	std::strncpy(programDirectory, folder.c_str(), ProgramDirectorySize - 1);
	programDirectory[ProgramDirectorySize - 1] = 0;
}
