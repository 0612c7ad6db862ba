// A function looked up in a library at run time; the library stays loaded while the holder lives.
#pragma once

#include <windows.h>

class LibraryFunction
{
public:
	LibraryFunction(const char* library, const char* function);
	~LibraryFunction();

	LibraryFunction(const LibraryFunction&) = delete;
	LibraryFunction& operator=(const LibraryFunction&) = delete;

	// null when the library did not load or lacks the function
	FARPROC function() const { return m_function; }
	HMODULE module() const { return m_module; }

private:
	FARPROC m_function = nullptr;
	HMODULE m_module = nullptr;
};

// stores a pointer in the window's user data and returns the one before
LONG_PTR SetWindowUserPointer(HWND window, void* pointer);
