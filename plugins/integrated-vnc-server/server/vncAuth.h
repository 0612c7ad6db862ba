// VNC authentication's challenge and response: the challenge from the system's secure random source,
// the expected response by the core's DES, and a comparison that takes the same time wherever the
// bytes differ (on the loopback the password is the only barrier: no timing may tell how much matched).
#pragma once

#include <cstddef>
#include <cstdint>

static constexpr size_t vncChallengeSize = 16;
// the password is a zero-terminated text of at most this many bytes
static constexpr size_t vncPasswordSize = 8;

// fills the block from the operating system's cryptographically secure generator; false when the
// generator failed (the block must then not be used)
bool vncRandomChallenge(uint8_t block[vncChallengeSize]);

// the response the viewer must give, in place: two independent DES blocks keyed by the password
void vncEncryptChallenge(uint8_t block[vncChallengeSize], const char* password);

// true when all 16 bytes are equal; its time does not depend on where they differ
bool vncResponsesEqual(const uint8_t expected[vncChallengeSize], const uint8_t received[vncChallengeSize]);
