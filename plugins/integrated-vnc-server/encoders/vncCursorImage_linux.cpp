// Natively there is no system cursor to read; the tests choose the configured cursor size.
#include "vncCursorImage.h"

#include "VNCLog.h"

#include <atomic>

namespace {
std::atomic<uint32_t> s_testCursorSize { 32 };
}

bool readSystemCursor(void*, vncCursorImage&, const char* signature)
{
	vnclog.Print(9, "%s: GetIconInfo() failed.\n", signature);
	return false;
}

uint32_t configuredCursorSize()
{
	return s_testCursorSize;
}

void setTestCursorSize(uint32_t size)
{
	s_testCursorSize = size;
}
