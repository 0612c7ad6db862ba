// The input filter driver, reached through its library interception.dll, which is loaded when first needed:
// linked at load time, a computer without the library could start no program of the system at all. A
// missing library or function counts as a driver that is not usable.
#pragma once

class InputFilterDriver
{
public:
	using Context = void*;

	// selects every keyboard key state and every mouse state
	static constexpr unsigned short AllEvents = 0xFFFF;

	// null when the driver is not usable
	static Context createContext();
	// holds back all events of every device for as long as the context exists
	static void filterAllDevices(Context context);
	static void destroyContext(Context context);

};
