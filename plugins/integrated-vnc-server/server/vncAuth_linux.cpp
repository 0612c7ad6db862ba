#include "vncAuth.h"

#include <sys/random.h>

bool vncRandomChallenge(uint8_t block[vncChallengeSize])
{
	size_t filled = 0;
	while (filled < vncChallengeSize) {
		const auto got = getrandom(block + filled, vncChallengeSize - filled, 0);
		if (got <= 0) {
			return false;
		}
		filled += size_t(got);
	}
	return true;
}
