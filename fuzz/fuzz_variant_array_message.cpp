// Feeds arbitrary bytes to the variant message reader as if they came from a peer.
#include <QBuffer>
#include <QCoreApplication>

#include "VariantArrayMessage.h"

static void silentMessageHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	qInstallMessageHandler(silentMessageHandler);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

	// framed messages, one after the other, as on a link
	{
		QBuffer buffer(&bytes);
		buffer.open(QBuffer::ReadOnly);
		for (int messages = 0; messages < 16; ++messages)
		{
			VariantArrayMessage message(&buffer);
			if (message.isReadyForReceive() == false || message.receive() == false)
			{
				break;
			}
			for (int values = 0; values < 64 && message.read().isValid(); ++values)
			{
			}
		}
	}

	// a bare sequence of values without the length prefix
	{
		QBuffer buffer(&bytes);
		buffer.open(QBuffer::ReadOnly);
		VariantStream stream(&buffer);
		for (int values = 0; values < 64 && stream.read().isValid(); ++values)
		{
		}
	}

	return 0;
}
