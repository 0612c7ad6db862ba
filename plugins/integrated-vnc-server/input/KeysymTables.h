// The data of the server's keysym translation: which Windows virtual key a keysym types, what a dead key
// composes with a Latin-1 letter, and which UTF-16 code units a keysym gives as Unicode input. Portable:
// the translator on Windows reads it, the native tests check it.
#pragma once

#include <cstdint>

namespace keysyms {

constexpr uint32_t FirstDeadKey = 0xFE50;
constexpr uint32_t LastDeadKey = 0xFE60;
constexpr uint32_t CapsLock = 0xFFE5;
// keysyms with this bit carry a Unicode code point in their low 24 bits
constexpr uint32_t UnicodeKeysymBit = 0x01000000;
constexpr uint32_t LastUnicodeCodePoint = 0x10FFFF;
// entries of the key table
constexpr int KeyTableSize = 98;

struct KeysymKey
{
	uint32_t keysym;
	uint8_t virtualKey;
	bool extended;
};

// the key table, sorted by keysym
extern const KeysymKey keyTable[KeyTableSize];
// the key of a keysym; null when the table has none
const KeysymKey* findKey(uint32_t keysym);

inline bool isDeadKey(uint32_t keysym)
{
	return keysym >= FirstDeadKey && keysym <= LastDeadKey;
}

inline bool isLatin1(uint32_t keysym)
{
	return (keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF);
}

// the Latin-1 character that a dead key and a character compose to; 0 when they compose to nothing
uint8_t composeDeadKey(uint32_t deadKey, uint8_t character);

struct KeysymUcsRange
{
	uint32_t first;
	uint32_t last;
	const uint16_t* codePoints;
};
extern const KeysymUcsRange ucsRanges[];
extern const int ucsRangeCount;

// the code point of a keysym in the keysym-to-UCS ranges; 0 outside them and in their holes
uint16_t keysymToUcs(uint32_t keysym);

// the UTF-16 code units that a keysym types as Unicode input (for keysyms neither Latin-1 nor in the key
// table): 0 when it types nothing, 1, or 2 for a code point beyond the basic plane (a surrogate pair)
int unicodeCodeUnits(uint32_t keysym, uint16_t units[2]);

} // namespace keysyms
