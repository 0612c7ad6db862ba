// The folder of the host executable, where the server looks up its companion files and the log's
// default path: the module path cut at its last backslash.
#pragma once

#include <string>

constexpr int ProgramDirectorySize = 260;

// empty until the server's start-up fills it
extern char programDirectory[ProgramDirectorySize];

// the folder of a module path, without the backslash; the whole path when it has none
std::string programDirectoryOf(const char* modulePath);
// fills programDirectory from a module path; a null path leaves it as it was
void setProgramDirectory(const char* modulePath);
