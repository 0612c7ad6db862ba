// No system palette natively: the tests choose the one colour-map translation reads.
#include "SystemPalette.h"

#include <algorithm>
#include <mutex>

namespace rfb {

namespace {

std::mutex s_paletteMutex;
SystemPalette s_testPalette;

} // namespace

SystemPalette readSystemPalette()
{
	std::lock_guard<std::mutex> lock(s_paletteMutex);
	return s_testPalette;
}

void setTestSystemPalette(const PaletteEntry* entries, unsigned int count)
{
	std::lock_guard<std::mutex> lock(s_paletteMutex);
	s_testPalette = SystemPalette();
	s_testPalette.count = std::min(count, 256U);
	std::copy(entries, entries + s_testPalette.count, s_testPalette.entries);
}

} // namespace rfb
