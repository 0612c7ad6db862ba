// A modifier that one keystroke pressed or lifted, put back as it was when the guard goes: pressed keys
// are released, lifted keys pressed again, so that no keystroke leaves a modifier changed.
#pragma once

#include <cstdint>

class ModifierKeyGuard
{
public:
	explicit ModifierKeyGuard(uint8_t virtualKey, uint32_t flags = 0);
	~ModifierKeyGuard();

	ModifierKeyGuard(const ModifierKeyGuard&) = delete;
	ModifierKeyGuard& operator=(const ModifierKeyGuard&) = delete;

	// presses the key, to be released again
	void press();
	// lifts a held key, to be pressed again
	void lift();

private:
	uint8_t m_virtualKey;
	uint32_t m_flags;
	bool m_pressed{false};
	bool m_released{false};
};
