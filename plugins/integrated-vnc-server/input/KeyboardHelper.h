// The bridge to the keyboard helper, a companion process that injects the keys typed while the left Alt,
// Ctrl or Windows key is down on Windows 8 and 8.1 (setting EnableWin8Helper). Elsewhere, or while the
// helper is not started, every operation does nothing and keys go to keybd_event.
#pragma once

#include <cstdint>

void StartKeyboardHelper();
// called once a second: restarts a helper that does not answer, at most three times
void CheckKeyboardHelper();
void RestartKeyboardHelper();
void StopKeyboardHelper();
// starts the helper program of the program directory elevated; false when it is missing or did not start
bool LaunchKeyboardHelper();

// true when the helper took the key; false when the caller must inject it itself
bool keyboardHelperTakesKey(uint8_t virtualKey, uint8_t scanCode, uint32_t flags);

// no exchange with the helper is under way (the hook window waits for that before it ends)
bool keyboardHelperExchangeIdle();
// marks the exchange idle, as the desktop's shut-down does
void setKeyboardHelperExchangeIdle();

// the bridge's state as its owner and tests see it
int keyboardHelperRestartCount();
// the channels exist and the key channel takes keys
bool keyboardHelperConnected();
