// Feeds arbitrary bytes to the RFB client engine as if a VNC server sent them.
#include <QCoreApplication>
#include <QIODevice>

#include "VncClientProtocol.h"

namespace {

constexpr int MaximumStepsPerChunk = 256;

// A device whose peer is a buffer: reads come from the fed bytes, writes are dropped.
class FeedDevice : public QIODevice
{
public:
	FeedDevice()
	{
		open(QIODevice::ReadWrite);
	}

	void feed(const QByteArray& data)
	{
		m_input.append(data);
	}

	bool isSequential() const override
	{
		return true;
	}

	qint64 bytesAvailable() const override
	{
		return QIODevice::bytesAvailable() + (m_input.size() - m_position);
	}

protected:
	qint64 readData(char* data, qint64 maxSize) override
	{
		const auto count = qMin(maxSize, qint64(m_input.size() - m_position));
		if (count <= 0)
		{
			return 0;
		}
		memcpy(data, m_input.constData() + m_position, size_t(count));
		m_position += count;
		return count;
	}

	qint64 writeData(const char*, qint64 size) override
	{
		return size;
	}

private:
	QByteArray m_input;
	qsizetype m_position{0};

};



void silentMessageHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
}



rfbPixelFormat pixelFormat16()
{
	rfbPixelFormat format{};
	format.bitsPerPixel = 16;
	format.depth = 16;
	format.trueColour = 1;
	format.redMax = 31;
	format.greenMax = 63;
	format.blueMax = 31;
	format.redShift = 11;
	format.greenShift = 5;
	return format;
}



// What the engine made of a stream: the messages it delivered, and whether it closed the stream.
struct Outcome
{
	QByteArrayList messages;
	bool closed{false};

	bool operator==(const Outcome& other) const
	{
		return messages == other.messages && closed == other.closed;
	}
};



// The relay's part: handshake steps while they complete, then whole messages. Each step takes bytes, so
// without a bound this ends with the input.
void pump(VncClientProtocol& engine, bool consolePixelFormat, int maximumSteps, Outcome& outcome)
{
	for (int steps = 0; maximumSteps < 0 || steps < maximumSteps; ++steps)
	{
		if (engine.state() != VncClientProtocol::State::Running)
		{
			if (engine.read() == false)
			{
				return;
			}
			if (engine.state() == VncClientProtocol::State::Running && consolePixelFormat)
			{
				engine.setPixelFormat(pixelFormat16());
			}
			continue;
		}

		if (engine.receiveMessage() == false)
		{
			return;
		}
		outcome.messages.append(engine.lastMessage());
	}
}



Outcome run(const QByteArray& input, qsizetype chunkSize, bool consolePixelFormat, bool relayMode, int maximumSteps)
{
	FeedDevice device;
	VncClientProtocol engine(&device, QByteArrayLiteral("secret"));
	engine.setLastMessageKept(relayMode == false);
	engine.start();

	Outcome outcome;
	for (qsizetype offset = 0; offset < input.size() && device.isOpen(); offset += chunkSize)
	{
		device.feed(input.mid(offset, chunkSize));
		pump(engine, consolePixelFormat, maximumSteps, outcome);
	}
	outcome.closed = device.isOpen() == false;

	if (engine.state() == VncClientProtocol::State::Running && device.isOpen())
	{
		engine.requestFramebufferUpdate(true);
		engine.sendEncodings();
	}

	return outcome;
}

}



extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
	qInstallMessageHandler(silentMessageHandler);
	new QCoreApplication(*argc, *argv);
	return 0;
}



extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

	// all at once and in pieces, keeping each message: the engine resumes a message where the last piece
	// ended, and whatever the split, it must deliver the same messages and refuse at the same point
	const auto pieceSize = 1 + qsizetype(size % 97);
	const auto whole = run(input, qMax<qsizetype>(1, input.size()), false, false, -1);
	const auto inPieces = run(input, pieceSize, false, false, -1);
	if ((whole == inPieces) == false)
	{
		abort();
	}

	// in pieces, sized in a console's format and skipping the messages as the proxy does
	run(input, pieceSize, true, true, MaximumStepsPerChunk);

	return 0;
}
