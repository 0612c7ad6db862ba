#include "KeyboardHelper.h"

void StartKeyboardHelper()
{
}

void CheckKeyboardHelper()
{
}

void RestartKeyboardHelper()
{
}

void StopKeyboardHelper()
{
}

bool LaunchKeyboardHelper()
{
	return false;
}

bool keyboardHelperTakesKey(uint8_t, uint8_t, uint32_t)
{
	return false;
}
