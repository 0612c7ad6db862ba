#include "vncAuth.h"

#include "VncDes.h"

void vncEncryptChallenge(uint8_t block[vncChallengeSize], const char* password)
{
	uint8_t key[VncDes::KeySize] = {};
	// a password with a zero byte ends there
	for (size_t index = 0; password != nullptr && index < vncPasswordSize && password[index] != 0; ++index) {
		key[index] = uint8_t(password[index]);
	}
	vncDesSetKey(key);
	vncDesProcessBlock(block, block);
	vncDesProcessBlock(block + VncDes::BlockSize, block + VncDes::BlockSize);
}

bool vncResponsesEqual(const uint8_t expected[vncChallengeSize], const uint8_t received[vncChallengeSize])
{
	volatile uint8_t difference = 0;
	for (size_t index = 0; index < vncChallengeSize; ++index) {
		difference = uint8_t(difference | (expected[index] ^ received[index]));
	}
	return difference == 0;
}
