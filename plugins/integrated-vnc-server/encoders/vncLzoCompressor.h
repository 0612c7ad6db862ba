// LZO1X-1 compression with the work memory of one encoder; the library's one-time start is shared.
#pragma once

#include <cstdint>
#include <vector>

class vncLzoCompressor
{
public:
	vncLzoCompressor();

	// what LZO1X-1 may make of length bytes at most: it takes no output limit
	static uint64_t worstCase(uint64_t length) { return length + length / 16 + 64 + 3; }
	// the library reported success from its start; compression goes ahead either way
	bool isReady() const { return m_ready; }

	// the compressed size in out, which has room for worstCase(length) bytes
	uint32_t compress(const uint8_t* input, uint32_t length, uint8_t* out);

private:
	std::vector<uint8_t> m_workMemory;
	bool m_ready = false;
};
