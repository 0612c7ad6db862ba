// Feeds arbitrary bytes to the proxy's checks of console messages, in pieces as a socket would deliver them.
#include <QBuffer>

#include <cstdlib>

#include "VncClientMessageFilter.h"

namespace {

// Largest message the checks may ever pass on: SetEncodings with the most encodings allowed.
constexpr qint64 MaximumForwardedSize = VncClientMessageFilter::SetEncodingsHeaderSize +
										VncClientMessageFilter::EncodingSize * VncClientMessageFilter::MaximumEncodingCount;

}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
	{
		return 0;
	}

	// the first byte picks the size of the pieces the data arrives in
	const auto pieceSize = qint64(data[0] % 32) + 1;
	const auto input = QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

	QByteArray received;
	QBuffer buffer(&received);
	buffer.open(QIODevice::ReadOnly);

	qint64 delivered = 0;
	while (true)
	{
		const auto result = VncClientMessageFilter::inspect(&buffer);
		if (result.verdict == VncClientMessageFilter::Verdict::Forward)
		{
			if (result.size <= 0 || result.size > MaximumForwardedSize)
			{
				abort();
			}
			if (buffer.bytesAvailable() < result.size)
			{
				// not all there yet: the proxy waits for more
				if (delivered >= input.size())
				{
					break;
				}
			}
			else
			{
				if (buffer.read(result.size).size() != result.size)
				{
					abort();
				}
				continue;
			}
		}
		else if (result.verdict != VncClientMessageFilter::Verdict::Incomplete)
		{
			// the connection is closed here
			if (result.verdict == VncClientMessageFilter::Verdict::TooManyEncodings &&
				result.size <= VncClientMessageFilter::MaximumEncodingCount)
			{
				abort();
			}
			break;
		}

		if (delivered >= input.size())
		{
			break;
		}

		const auto piece = qMin(pieceSize, input.size() - delivered);
		const auto position = buffer.pos();
		received.append(input.mid(delivered, piece));
		buffer.seek(position);
		delivered += piece;
	}

	return 0;
}
