#include "vncLzoCompressor.h"

#include <lzo/lzo1x.h>

namespace {

bool startLibrary()
{
	static const bool ready = lzo_init() == LZO_E_OK;
	return ready;
}

} // namespace

vncLzoCompressor::vncLzoCompressor() : m_workMemory(LZO1X_1_MEM_COMPRESS), m_ready(startLibrary())
{
}

uint32_t vncLzoCompressor::compress(const uint8_t* input, uint32_t length, uint8_t* out)
{
	lzo_uint outLength = 0;
	if (lzo1x_1_compress(input, length, out, &outLength, m_workMemory.data()) != LZO_E_OK) {
		return 0;
	}
	return uint32_t(outLength);
}
