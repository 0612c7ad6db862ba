#include "vncAuth.h"

#include <windows.h>

#include <bcrypt.h>

bool vncRandomChallenge(uint8_t block[vncChallengeSize])
{
	return BCryptGenRandom(nullptr, block, ULONG(vncChallengeSize), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}
