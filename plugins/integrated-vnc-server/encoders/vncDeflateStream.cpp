#include "vncDeflateStream.h"

#include "VNCLog.h"

#include <cstring>

namespace {
constexpr char CompressSignature[] = "UINT vncDeflateStream::compress(int, UINT, UINT, const BYTE*, BYTE*)";
}

vncDeflateStream::vncDeflateStream()
{
	std::memset(&stream, 0, sizeof(stream));
}

vncDeflateStream::~vncDeflateStream()
{
	if (open) {
		deflateEnd(&stream);
	}
}

uint32_t vncDeflateStream::compress(int newLevel, uint32_t inputLength, uint32_t outputCapacity, const uint8_t* input,
	uint8_t* output)
{
	if (broken || outputCapacity == 0) {
		return 0;
	}

	// the output is in place before a change of parameters, which may flush into it
	stream.next_out = output;
	stream.avail_out = outputCapacity;
	stream.next_in = const_cast<Bytef*>(input);
	stream.avail_in = 0;

	if (open) {
		if (newLevel != level) {
			if (deflateParams(&stream, newLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
				vnclog.Print(3, "%s: changing the compression level to %d failed\n", CompressSignature, newLevel);
				return 0;
			}
			if (stream.avail_out != outputCapacity) {
				// nothing is pending after a sync flush; should the change have written, the client missed it
				broken = true;
				vnclog.Print(4, "%s: the stream wrote while changing its level\n", CompressSignature);
				return 0;
			}
			level = newLevel;
		}
	} else {
		stream.total_in = 0;
		stream.total_out = 0;
		stream.zalloc = Z_NULL;
		stream.zfree = Z_NULL;
		stream.opaque = Z_NULL;
		if (deflateInit2(&stream, newLevel, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
			return 0;
		}
		open = true;
		level = newLevel;
		stream.next_out = output;
		stream.avail_out = outputCapacity;
	}

	const uLong totalOutBefore = stream.total_out;
	stream.next_in = const_cast<Bytef*>(input);
	stream.avail_in = inputLength;
	const int result = deflate(&stream, Z_SYNC_FLUSH);
	const uLong written = stream.total_out - totalOutBefore;

	// a full output may hold back the end of the flush: the client could not decode the block yet
	if (result != Z_OK || stream.avail_in != 0 || stream.avail_out == 0) {
		if (written > 0 || stream.avail_in != inputLength) {
			broken = true;
			vnclog.Print(4, "%s: %u bytes did not fit into %u bytes of output; the stream is no longer used\n",
				CompressSignature, inputLength, outputCapacity);
		}
		return 0;
	}
	return uint32_t(written);
}
