// DES encryption of single blocks for the VNC authentication response (FIPS 46-3, no chaining).
#pragma once

#include <cstdint>

#include "TalvoCoreExport.h"

namespace VncDes {

static constexpr int BlockSize = 8;
static constexpr int KeySize = 8;

}

// Builds the calling thread's key schedule for encryption from 8 key bytes, each used with its
// bit order reversed as VNC authentication prescribes. Engines in other threads keep their own.
TALVO_CORE_EXPORT void vncDesSetKey(const uint8_t key[VncDes::KeySize]);

// Encrypts one 8-byte block with the calling thread's key schedule; input and output may be the same.
TALVO_CORE_EXPORT void vncDesProcessBlock(const uint8_t input[VncDes::BlockSize], uint8_t output[VncDes::BlockSize]);
