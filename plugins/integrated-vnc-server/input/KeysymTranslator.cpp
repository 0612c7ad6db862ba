#include "KeysymTranslator.h"

#include "InjectKeysym.h"
#include "KeysymTables.h"
#include "ModifierKeyGuard.h"

#include <windows.h>
#include <imm.h>

#include <atomic>
#include <initializer_list>
#include <string>

namespace {

// the dead key waiting for the next Latin-1 press, one for all clients; 0 when none
std::atomic<uint32_t> pendingDeadKey{0};

// the shift state bits of VkKeyScanA's high byte
constexpr int ShiftNeeded = 1;
constexpr int ControlNeeded = 2;
constexpr int AltNeeded = 4;

constexpr uint8_t JapaneseBackslashKey = 0xE2; // VK_OEM_102
constexpr uint8_t JapaneseYenKey = 0xDC; // VK_OEM_5
constexpr uint8_t Backslash = 0x5C;
constexpr uint8_t Yen = 0xA5;

// the message numbers of the input method window's control message
constexpr WPARAM ImeGetOpenStatus = 0x0005;
constexpr WPARAM ImeSetOpenStatus = 0x0006;
constexpr WPARAM ImeGetConversionMode = 0x0001;
constexpr WPARAM ImeSetConversionMode = 0x0002;
constexpr WPARAM ImeGetSentenceMode = 0x0003;
constexpr WPARAM ImeSetSentenceMode = 0x0004;

void inject(uint8_t virtualKey, uint32_t flags)
{
	InjectVirtualKey(virtualKey, uint8_t(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)), flags, 0);
}

bool keyDown(int virtualKey)
{
	return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

// the text a key types with a shift state, with or without Caps Lock; negative for a dead key
int keyText(uint8_t virtualKey, int shiftState, bool capsLock, WCHAR (&text)[4])
{
	BYTE state[256] = {};
	state[VK_SHIFT] = (shiftState & ShiftNeeded) ? 0x80 : 0;
	state[VK_CONTROL] = (shiftState & ControlNeeded) ? 0x80 : 0;
	state[VK_MENU] = (shiftState & AltNeeded) ? 0x80 : 0;
	state[VK_CAPITAL] = capsLock ? 1 : 0;
	int length = ToUnicode(virtualKey, MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC), state, text, 4, 0);
	if (length < 0) {
		// a dead key: its pending accent would be combined with this thread's next translation
		WCHAR flushed[4];
		ToUnicode(virtualKey, MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC), state, flushed, 4, 0);
	}
	return length;
}

// Whether Caps Lock changes what the key types with this shift state: letters, and the keys of layouts
// whose Caps Lock also shifts other keys. Inverting Shift for every key would type "!" for "1" with
// Caps Lock on.
bool capsLockShiftsKey(uint8_t character, uint8_t virtualKey, int shiftState)
{
	WCHAR without[4] = {};
	WCHAR with[4] = {};
	const int lengthWithout = keyText(virtualKey, shiftState, false, without);
	const int lengthWith = keyText(virtualKey, shiftState, true, with);
	if (lengthWithout < 0 || lengthWith < 0) {
		return IsCharAlphaA(CHAR(character)) && IsCharUpperA(CHAR(character)) != IsCharLowerA(CHAR(character));
	}
	return lengthWithout != lengthWith
		|| std::char_traits<WCHAR>::compare(without, with, size_t(lengthWith)) != 0;
}

} // namespace

KeysymTranslator& keysymTranslator()
{
	static KeysymTranslator translator;
	return translator;
}

void KeysymTranslator::KeyEvent(uint32_t keysym, bool down, bool japaneseInput, bool unicodeInput)
{
	if (keysyms::isDeadKey(keysym)) {
		pendingDeadKey = keysym;
		return;
	}

	if (keysyms::isLatin1(keysym)) {
		uint8_t character = uint8_t(keysym);
		if (down) {
			const uint32_t deadKey = pendingDeadKey.exchange(0);
			if (deadKey != 0) {
				if (const uint8_t composed = keysyms::composeDeadKey(deadKey, character)) {
					character = composed;
				}
			}
		}
		short scan = VkKeyScanA(CHAR(character));
		if (japaneseInput && (character == Backslash || character == Yen)) {
			scan = character == Backslash ? JapaneseBackslashKey : JapaneseYenKey;
		}
		if (scan == -1) {
			if (down) {
				typeWithAltNumpad(character);
			}
			return;
		}
		const uint8_t virtualKey = uint8_t(scan & 0xFF);
		if (!down) {
			inject(virtualKey, KEYEVENTF_KEYUP);
			return;
		}
		typeLatin1(character, virtualKey, (scan >> 8) & 0xFF);
		return;
	}

	if (const auto* key = keysyms::findKey(keysym)) {
		typeTableKey(key->virtualKey, key->extended, down);
		return;
	}

	if (unicodeInput) {
		typeUnicode(keysym, down);
	}
}

void KeysymTranslator::typeLatin1(uint8_t character, uint8_t virtualKey, int shiftState)
{
	if ((GetKeyState(VK_CAPITAL) & 1) && capsLockShiftsKey(character, virtualKey, shiftState)) {
		shiftState ^= ShiftNeeded;
	}
	// put back in reverse order of declaration: right and left Shift pressed again, then Shift, Alt and
	// Ctrl released
	ModifierKeyGuard control(VK_CONTROL);
	ModifierKeyGuard alt(VK_MENU);
	ModifierKeyGuard shift(VK_SHIFT);
	ModifierKeyGuard leftShift(VK_LSHIFT);
	ModifierKeyGuard rightShift(VK_RSHIFT);
	if ((shiftState & ControlNeeded) && !keyDown(VK_CONTROL)) {
		control.press();
	}
	if ((shiftState & AltNeeded) && !keyDown(VK_MENU)) {
		alt.press();
	}
	if (shiftState & ShiftNeeded) {
		if (!keyDown(VK_SHIFT)) {
			shift.press();
		}
	} else if (virtualKey != VK_SPACE) {
		// a Shift held on the viewer's side must not change the character
		if (keyDown(VK_LSHIFT)) {
			leftShift.lift();
		}
		if (keyDown(VK_RSHIFT)) {
			rightShift.lift();
		}
	}
	inject(virtualKey, 0);
}

void KeysymTranslator::typeWithAltNumpad(uint8_t character)
{
	ModifierKeyGuard leftShift(VK_LSHIFT);
	ModifierKeyGuard rightShift(VK_RSHIFT);
	if (keyDown(VK_LSHIFT)) {
		leftShift.lift();
	}
	if (keyDown(VK_RSHIFT)) {
		rightShift.lift();
	}
	ModifierKeyGuard alt(VK_MENU);
	alt.press();
	const uint8_t digits[] = {0, uint8_t(character / 100), uint8_t(character / 10 % 10), uint8_t(character % 10)};
	for (const uint8_t digit : digits) {
		inject(uint8_t(VK_NUMPAD0 + digit), 0);
		inject(uint8_t(VK_NUMPAD0 + digit), KEYEVENTF_KEYUP);
	}
}

void KeysymTranslator::typeTableKey(uint8_t virtualKey, bool extended, bool down)
{
	const uint32_t flags = extended ? KEYEVENTF_EXTENDEDKEY : 0;
	if (!down) {
		inject(virtualKey, flags | KEYEVENTF_KEYUP);
		return;
	}
	if (virtualKey == VK_DELETE && keyDown(VK_CONTROL) && keyDown(VK_MENU)) {
		requestSecureAttention();
		return;
	}
	if (virtualKey == VK_HANGUL) {
		toggleInputMethod();
		return;
	}
	inject(virtualKey, flags);
}

void KeysymTranslator::typeUnicode(uint32_t keysym, bool down)
{
	uint16_t units[2] = {0, 0};
	const int count = keysyms::unicodeCodeUnits(keysym, units);
	if (count == 0) {
		return;
	}
	INPUT inputs[2] = {};
	for (int index = 0; index < count; ++index) {
		inputs[index].type = INPUT_KEYBOARD;
		inputs[index].ki.wVk = 0;
		inputs[index].ki.wScan = units[index];
		inputs[index].ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
	}
	SendInput(UINT(count), inputs, sizeof(INPUT));
}

void KeysymTranslator::requestSecureAttention()
{
	// the service owns the event and performs the sequence; without the service nothing happens
	HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, SasEventName);
	if (event) {
		SetEvent(event);
		CloseHandle(event);
	}
}

void KeysymTranslator::toggleInputMethod()
{
	HWND foreground = GetForegroundWindow();
	const LRESULT state = SendMessageA(ImmGetDefaultIMEWnd(foreground), WM_IME_CONTROL, ImeGetOpenStatus, 0);
	if (state != 0 && state != 1) {
		return;
	}
	const LPARAM value = state == 1 ? 0 : 1;
	for (HWND child = GetWindow(foreground, GW_CHILD); child && IsWindow(child);
		 child = GetWindow(child, GW_HWNDNEXT)) {
		HWND ime = ImmGetDefaultIMEWnd(child);
		for (const WPARAM request : {ImeSetConversionMode, ImeGetConversionMode, ImeGetSentenceMode,
				 ImeSetSentenceMode, ImeSetOpenStatus}) {
			SendMessageA(ime, WM_IME_CONTROL, request, value);
		}
	}
}

void InjectKeysym(uint32_t keysym, bool down, bool japaneseInput, bool unicodeInput)
{
	keysymTranslator().KeyEvent(keysym, down, japaneseInput, unicodeInput);
}
