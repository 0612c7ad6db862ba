// One long-lived zlib deflate stream of an encoder: every rectangle is compressed into the same stream
// with a sync flush, so the client inflates all of them with one inflate stream.
#pragma once

#include <zlib.h>

#include <cstdint>

class vncDeflateStream
{
public:
	static constexpr uint32_t DefaultBlockSize = 8192;
	static constexpr uint32_t MinimumInputSize = 25;

	vncDeflateStream();
	~vncDeflateStream();

	vncDeflateStream(const vncDeflateStream&) = delete;
	vncDeflateStream& operator=(const vncDeflateStream&) = delete;

	// the flag has no effect: the block size is always 8192 pixels
	void setBlockSize(bool = false) { blockSize = DefaultBlockSize; }
	uint32_t blockSizeFor(uint32_t size) const { return size > blockSize ? size : blockSize; }
	static uint32_t minimumInputSize() { return MinimumInputSize; }
	// Room that compressing inputLength bytes with a sync flush never exceeds. The stream's memory level of
	// 9 leaves zlib's own tight bound out of reach (deflateBound then gives this conservative one); the
	// flush adds an empty stored block and the bits still pending.
	static uint64_t outputBound(uint64_t inputLength)
	{
		return inputLength + (inputLength + 7) / 8 + (inputLength + 63) / 64 + 5 + 6 + 12;
	}

	// Compresses the whole input into the output with a sync flush and returns the bytes written, or 0
	// when it failed. A call that cannot take all input or complete its flush within outputCapacity fails,
	// and so does every later call once bytes went into the stream that the client never got.
	uint32_t compress(int level, uint32_t inputLength, uint32_t outputCapacity, const uint8_t* input, uint8_t* output);

	bool isOpen() const { return open; }
	bool isBroken() const { return broken; }

private:
	z_stream stream;
	bool open = false;
	// the stream took input or gave output that was not handed out: the client's inflate stream can no
	// longer follow it
	bool broken = false;
	uint32_t blockSize = DefaultBlockSize;
	int level = 0;
};

// the name the encoders of the compressed encodings know it by
using ZlibStream = vncDeflateStream;
