#include "KeysymTables.h"

#include <algorithm>

namespace keysyms {

// keysym, virtual key, extended key
const KeysymKey keyTable[KeyTableSize] = {
	{0xFF08, 0x08, false}, // BackSpace
	{0xFF09, 0x09, false}, // Tab
	{0xFF0B, 0x0C, false}, // Clear
	{0xFF0D, 0x0D, false}, // Return
	{0xFF13, 0x13, false}, // Pause
	{0xFF1B, 0x1B, false}, // Escape
	{0xFF21, 0x19, false}, // Kanji
	{0xFF22, 0x1D, false}, // Muhenkan
	{0xFF24, 0xF5, false}, // Romaji
	{0xFF25, 0xF2, false}, // Hiragana
	{0xFF26, 0xF1, false}, // Katakana
	{0xFF28, 0xF3, false}, // Zenkaku
	{0xFF29, 0xF4, false}, // Hankaku
	{0xFF30, 0xF0, false}, // Eisu_toggle
	{0xFF31, 0x15, false}, // Hangul
	{0xFF3E, 0x1C, false}, // convert
	{0xFF50, 0x24, true}, // Home
	{0xFF51, 0x25, true}, // Left
	{0xFF52, 0x26, true}, // Up
	{0xFF53, 0x27, true}, // Right
	{0xFF54, 0x28, true}, // Down
	{0xFF55, 0x21, true}, // Prior
	{0xFF56, 0x22, true}, // Next
	{0xFF57, 0x23, true}, // End
	{0xFF60, 0x29, false}, // Select
	{0xFF61, 0x2C, false}, // Print
	{0xFF62, 0x2B, false}, // Execute
	{0xFF63, 0x2D, true}, // Insert
	{0xFF67, 0x5D, false}, // Menu
	{0xFF6A, 0x2F, false}, // Help
	{0xFF6B, 0x03, true}, // Break
	{0xFF80, 0x20, false}, // KP_Space
	{0xFF89, 0x09, false}, // KP_Tab
	{0xFF8D, 0x0D, true}, // KP_Enter
	{0xFF91, 0x70, false}, // KP_F1
	{0xFF92, 0x71, false},
	{0xFF93, 0x72, false},
	{0xFF94, 0x73, false}, // KP_F4
	{0xFF95, 0x24, false}, // KP_Home
	{0xFF96, 0x25, false}, // KP_Left
	{0xFF97, 0x26, false}, // KP_Up
	{0xFF98, 0x27, false}, // KP_Right
	{0xFF99, 0x28, false}, // KP_Down
	{0xFF9A, 0x21, false}, // KP_Prior
	{0xFF9B, 0x22, false}, // KP_Next
	{0xFF9C, 0x23, false}, // KP_End
	{0xFF9D, 0x0C, false}, // KP_Begin
	{0xFF9E, 0x2D, false}, // KP_Insert
	{0xFF9F, 0x2E, false}, // KP_Delete
	{0xFFAA, 0x6A, false}, // KP_Multiply
	{0xFFAB, 0x6B, false}, // KP_Add
	{0xFFAC, 0x6C, false}, // KP_Separator
	{0xFFAD, 0x6D, false}, // KP_Subtract
	{0xFFAE, 0x6E, false}, // KP_Decimal
	{0xFFAF, 0x6F, true}, // KP_Divide
	{0xFFB0, 0x60, false}, // KP_0
	{0xFFB1, 0x61, false},
	{0xFFB2, 0x62, false},
	{0xFFB3, 0x63, false},
	{0xFFB4, 0x64, false},
	{0xFFB5, 0x65, false},
	{0xFFB6, 0x66, false},
	{0xFFB7, 0x67, false},
	{0xFFB8, 0x68, false},
	{0xFFB9, 0x69, false}, // KP_9
	{0xFFBE, 0x70, false}, // F1
	{0xFFBF, 0x71, false},
	{0xFFC0, 0x72, false},
	{0xFFC1, 0x73, false},
	{0xFFC2, 0x74, false},
	{0xFFC3, 0x75, false},
	{0xFFC4, 0x76, false},
	{0xFFC5, 0x77, false},
	{0xFFC6, 0x78, false},
	{0xFFC7, 0x79, false},
	{0xFFC8, 0x7A, false},
	{0xFFC9, 0x7B, false},
	{0xFFCA, 0x7C, false},
	{0xFFCB, 0x7D, false},
	{0xFFCC, 0x7E, false},
	{0xFFCD, 0x7F, false},
	{0xFFCE, 0x80, false},
	{0xFFCF, 0x81, false},
	{0xFFD0, 0x82, false},
	{0xFFD1, 0x83, false},
	{0xFFD2, 0x84, false},
	{0xFFD3, 0x85, false},
	{0xFFD4, 0x86, false},
	{0xFFD5, 0x87, false}, // F24
	{0xFFE1, 0x10, false}, // Shift_L
	{0xFFE2, 0xA1, false}, // Shift_R
	{0xFFE3, 0x11, false}, // Control_L
	{0xFFE4, 0x11, true}, // Control_R
	{0xFFE9, 0x12, false}, // Alt_L
	{0xFFEA, 0xA5, true}, // Alt_R
	{0xFFEB, 0x5B, false}, // Super_L
	{0xFFEC, 0x5C, false}, // Super_R
	{0xFFFF, 0x2E, true}, // Delete
};

const KeysymKey* findKey(uint32_t keysym)
{
	const auto* end = keyTable + KeyTableSize;
	const auto* found = std::lower_bound(keyTable, end, keysym,
		[](const KeysymKey& entry, uint32_t value) { return entry.keysym < value; });
	return found != end && found->keysym == keysym ? found : nullptr;
}

namespace {

struct Composition
{
	uint8_t base;
	uint8_t composed;
};

struct DeadKeyRow
{
	uint32_t deadKey;
	const Composition* compositions;
	int count;
};

const Composition grave[] = {{'A', 0xC0}, {'E', 0xC8}, {'I', 0xCC}, {'O', 0xD2}, {'U', 0xD9},
	{'a', 0xE0}, {'e', 0xE8}, {'i', 0xEC}, {'o', 0xF2}, {'u', 0xF9}};
const Composition acute[] = {{'A', 0xC1}, {'E', 0xC9}, {'I', 0xCD}, {'O', 0xD3}, {'U', 0xDA}, {'Y', 0xDD},
	{'a', 0xE1}, {'e', 0xE9}, {'i', 0xED}, {'o', 0xF3}, {'u', 0xFA}, {'y', 0xFD}};
const Composition circumflex[] = {{'A', 0xC2}, {'E', 0xCA}, {'I', 0xCE}, {'O', 0xD4}, {'U', 0xDB},
	{'a', 0xE2}, {'e', 0xEA}, {'i', 0xEE}, {'o', 0xF4}, {'u', 0xFB}};
// uppercase A and N compose as their lowercase rows do: to Ã and Ñ
const Composition tilde[] = {{'A', 0xC3}, {'N', 0xD1}, {'O', 0xD5}, {'a', 0xE3}, {'n', 0xF1}, {'o', 0xF5}};
const Composition diaeresis[] = {{'A', 0xC4}, {'E', 0xCB}, {'I', 0xCF}, {'O', 0xD6}, {'U', 0xDC},
	{'a', 0xE4}, {'e', 0xEB}, {'i', 0xEF}, {'o', 0xF6}, {'u', 0xFC}, {'y', 0xFF}};
const Composition cedilla[] = {{'C', 0xC7}, {'c', 0xE7}};

template<int N>
constexpr DeadKeyRow row(uint32_t deadKey, const Composition (&compositions)[N])
{
	return {deadKey, compositions, N};
}

const DeadKeyRow deadKeyRows[] = {
	row(0xFE50, grave),
	row(0xFE51, acute),
	row(0xFE52, circumflex),
	row(0xFE53, tilde),
	row(0xFE57, diaeresis),
	row(0xFE5B, cedilla),
};

} // namespace

uint8_t composeDeadKey(uint32_t deadKey, uint8_t character)
{
	for (const auto& deadKeyRow : deadKeyRows) {
		if (deadKeyRow.deadKey != deadKey) {
			continue;
		}
		for (int index = 0; index < deadKeyRow.count; ++index) {
			if (deadKeyRow.compositions[index].base == character) {
				return deadKeyRow.compositions[index].composed;
			}
		}
		return 0;
	}
	return 0;
}

uint16_t keysymToUcs(uint32_t keysym)
{
	for (int index = 0; index < ucsRangeCount; ++index) {
		const auto& range = ucsRanges[index];
		if (keysym >= range.first && keysym <= range.last) {
			return range.codePoints[keysym - range.first];
		}
	}
	return 0;
}

int unicodeCodeUnits(uint32_t keysym, uint16_t units[2])
{
	uint32_t codePoint = 0;
	if (keysym == CapsLock) {
		return 0;
	}
	if (keysym & UnicodeKeysymBit) {
		// the whole code point: its low 16 bits alone would type a different character beyond the basic plane
		codePoint = keysym & 0x00FFFFFF;
		if (codePoint > LastUnicodeCodePoint) {
			return 0;
		}
	} else if (keysym >= 0x7F && keysym <= 0x9F) {
		codePoint = keysym;
	} else {
		codePoint = keysymToUcs(keysym);
	}
	if (codePoint == 0) {
		return 0;
	}
	if (codePoint > 0xFFFF) {
		codePoint -= 0x10000;
		units[0] = uint16_t(0xD800 + (codePoint >> 10));
		units[1] = uint16_t(0xDC00 + (codePoint & 0x3FF));
		return 2;
	}
	units[0] = uint16_t(codePoint);
	return 1;
}

} // namespace keysyms
