#include "LibraryFunction.h"

LibraryFunction::LibraryFunction(const char* library, const char* function)
{
	m_module = LoadLibraryA(library);
	if (m_module != nullptr) {
		m_function = GetProcAddress(m_module, function);
	}
}

LibraryFunction::~LibraryFunction()
{
	if (m_module != nullptr) {
		FreeLibrary(m_module);
	}
}

LONG_PTR SetWindowUserPointer(HWND window, void* pointer)
{
	return SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pointer));
}
