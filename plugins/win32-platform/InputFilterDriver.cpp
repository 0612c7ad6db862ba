#include <QtGlobal>

#include <windows.h>

#include "InputFilterDriver.h"

namespace {

using Device = int;
using Predicate = int (*)(Device device);
using CreateContext = InputFilterDriver::Context (*)();
using DestroyContext = void (*)(InputFilterDriver::Context context);
using SetFilter = void (*)(InputFilterDriver::Context context, Predicate predicate, unsigned short filter);

int acceptAnyDevice(Device device)
{
	Q_UNUSED(device)
	return 1;
}

// The library's three functions, looked up once per process; the library stays loaded from then on,
// since contexts may outlive any scope here. Only the program's own directory and the system directory
// are searched, never the current directory.
struct Library
{
	Library()
	{
		const auto module = LoadLibraryExW(L"interception.dll", nullptr,
										   LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
		if (module == nullptr)
		{
			return;
		}
		createContext = reinterpret_cast<CreateContext>(
			reinterpret_cast<void*>(GetProcAddress(module, "interception_create_context")));
		destroyContext = reinterpret_cast<DestroyContext>(
			reinterpret_cast<void*>(GetProcAddress(module, "interception_destroy_context")));
		setFilter = reinterpret_cast<SetFilter>(
			reinterpret_cast<void*>(GetProcAddress(module, "interception_set_filter")));
		if (createContext == nullptr || destroyContext == nullptr || setFilter == nullptr)
		{
			createContext = nullptr;
			destroyContext = nullptr;
			setFilter = nullptr;
		}
	}

	bool isUsable() const
	{
		return createContext != nullptr;
	}

	CreateContext createContext{nullptr};
	DestroyContext destroyContext{nullptr};
	SetFilter setFilter{nullptr};
};

const Library& library()
{
	static const Library instance;
	return instance;
}

}



InputFilterDriver::Context InputFilterDriver::createContext()
{
	return library().isUsable() ? library().createContext() : nullptr;
}



void InputFilterDriver::filterAllDevices(Context context)
{
	if (context != nullptr && library().isUsable())
	{
		library().setFilter(context, acceptAnyDevice, AllEvents);
	}
}



void InputFilterDriver::destroyContext(Context context)
{
	if (context != nullptr && library().isUsable())
	{
		library().destroyContext(context);
	}
}
