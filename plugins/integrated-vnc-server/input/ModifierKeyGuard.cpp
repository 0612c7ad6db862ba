#include "ModifierKeyGuard.h"

#include "InjectKeysym.h"

#include <windows.h>

namespace {

void inject(uint8_t virtualKey, uint32_t flags)
{
	InjectVirtualKey(virtualKey, uint8_t(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)), flags, 0);
}

} // namespace

ModifierKeyGuard::ModifierKeyGuard(uint8_t virtualKey, uint32_t flags) :
	m_virtualKey(virtualKey),
	m_flags(flags)
{
}

ModifierKeyGuard::~ModifierKeyGuard()
{
	if (m_pressed) {
		inject(m_virtualKey, m_flags | KEYEVENTF_KEYUP);
	} else if (m_released) {
		inject(m_virtualKey, m_flags);
	}
}

void ModifierKeyGuard::press()
{
	inject(m_virtualKey, m_flags);
	m_pressed = true;
}

void ModifierKeyGuard::lift()
{
	inject(m_virtualKey, m_flags | KEYEVENTF_KEYUP);
	m_released = true;
}
