// Stands in for the input filter driver's library interception.dll: records each call and hands out a
// context only when TALVO_TEST_FILTER_DRIVER is "usable". The filter call records the devices that the
// caller's predicate accepts, out of the driver's twenty (keyboards 1-10, mice 11-20), and the filter value.
#include <cstdlib>
#include <cstring>
#include <string>

#include "StandInRecord.h"

namespace {

constexpr int DeviceCount = 20;
int context;

}

extern "C" {

__declspec(dllexport) void* interception_create_context()
{
	const char* state = std::getenv("TALVO_TEST_FILTER_DRIVER");
	const bool usable = state != nullptr && std::strcmp(state, "usable") == 0;
	appendToStandInRecord(usable ? "filter create context" : "filter create none");
	return usable ? &context : nullptr;
}

__declspec(dllexport) void interception_set_filter(void* handle, int (*predicate)(int device), unsigned short filter)
{
	std::string accepted;
	for (int device = 1; device <= DeviceCount; ++device)
	{
		if (predicate(device) != 0)
		{
			accepted += accepted.empty() ? "" : ",";
			accepted += std::to_string(device);
		}
	}
	char value[16];
	std::snprintf(value, sizeof(value), "0x%04X", filter);
	appendToStandInRecord(std::string("filter set ") + (handle == &context ? "context" : "other") +
						  " devices " + accepted + " " + value);
}

__declspec(dllexport) void interception_destroy_context(void* handle)
{
	appendToStandInRecord(std::string("filter destroy ") + (handle == &context ? "context" : "other"));
}

}
