// Decides how a viewer's keysym is typed on Windows: Latin-1 characters through the layout's key (with
// the shift state it needs) or Alt and the number pad, dead keys composed with the next letter, the keys
// of the key table as virtual keys, Ctrl+Alt+Delete as a request to the service, other characters as
// Unicode input. One translator serves the whole process.
#pragma once

#include <cstdint>

class KeysymTranslator
{
public:
	// the named event that asks the Windows service for the secure attention sequence
	static constexpr const char* SasEventName = "Global\\TalvoServiceSasEvent";

	void KeyEvent(uint32_t keysym, bool down, bool japaneseInput, bool unicodeInput);

private:
	void typeLatin1(uint8_t character, uint8_t virtualKey, int shiftState);
	void typeWithAltNumpad(uint8_t character);
	void typeTableKey(uint8_t virtualKey, bool extended, bool down);
	void typeUnicode(uint32_t keysym, bool down);
	void requestSecureAttention();
	void toggleInputMethod();
};

KeysymTranslator& keysymTranslator();
