// The client engine on the proxy's relayed stream: message ends found without keeping or copying the messages.
#include <QBuffer>
#include <QTest>
#include <QtEndian>

#include "VncClientProtocol.h"
#include "VncServerStream.h"

namespace {

constexpr int FramebufferWidth = 1920;
constexpr int FramebufferHeight = 1080;
constexpr int BytesPerPixel = 4;
// a rectangle's header
constexpr qint64 LargestPartLookedAt = 12;

QByteArray uint16BE(quint16 value)
{
	QByteArray bytes(2, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}



QByteArray uint32BE(quint32 value)
{
	QByteArray bytes(4, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}



QByteArray rectHeader(int x, int y, int width, int height, quint32 encoding)
{
	return uint16BE(quint16(x)) + uint16BE(quint16(y)) + uint16BE(quint16(width)) + uint16BE(quint16(height)) +
		   uint32BE(encoding);
}



QByteArray updateHeader(int rects)
{
	return QByteArray::fromHex("0000") + uint16BE(quint16(rects));
}



QByteArray rawRect(int x, int y, int width, int height)
{
	return rectHeader(x, y, width, height, 0) + QByteArray(qsizetype(width) * height * BytesPerPixel, char(0x5a));
}



// Hextile with raw tiles only: the whole rectangle has to be walked, far past the first peek.
QByteArray rawHextileRect(int width, int height)
{
	QByteArray data = rectHeader(0, 0, width, height, 5);
	for (int y = 0; y < height; y += 16)
	{
		for (int x = 0; x < width; x += 16)
		{
			data += char(1);
			data += QByteArray(qsizetype(qMin(16, width - x)) * qMin(16, height - y) * BytesPerPixel, char(0x33));
		}
	}
	return data;
}



QByteArray handshake()
{
	const auto pixelFormat = QByteArray::fromHex("2018000100FF00FF00FF100800000000");
	return QByteArrayLiteral("RFB 003.008\n") + QByteArray::fromHex("0101") + QByteArray(4, 0) +
		   uint16BE(FramebufferWidth) + uint16BE(FramebufferHeight) + pixelFormat + uint32BE(4) + "test";
}

}

using MessageList = QList<QByteArray>;


class tst_VncServerStream : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void messageEnds_data()
	{
		QTest::addColumn<MessageList>("messages");
		QTest::addColumn<int>("pieceSize");

		const auto fullScreen = updateHeader(1) + rawRect(0, 0, FramebufferWidth, FramebufferHeight);
		QTest::newRow("full-screen raw update in large pieces") << MessageList{fullScreen, fullScreen} << 65536;
		QTest::newRow("full-screen raw update and a bell in one piece")
			<< MessageList{fullScreen, QByteArray(1, char(2))} << int(fullScreen.size() + 1);

		// every rectangle header lies behind the data of the one before, far past the first peek
		auto stripes = updateHeader(8);
		for (int i = 0; i < 8; ++i)
		{
			stripes += rawRect(0, i * 100, 700, 100);
		}
		QTest::newRow("raw stripes in odd pieces") << MessageList{stripes, stripes} << 4099;
		QTest::newRow("raw stripes in large pieces") << MessageList{stripes} << 100000;

		const auto tiles = updateHeader(2) + rawHextileRect(200, 70) + rawRect(0, 0, 3, 3);
		QTest::newRow("hextile walked past the first peek") << MessageList{tiles, tiles} << 777;

		const auto lastRect = QByteArray::fromHex("0000FFFF") + rawRect(0, 0, 300, 10) +
							  rectHeader(0, 0, 0, 0, 0xFFFFFF20);
		QTest::newRow("update ended by its last-rectangle marker") << MessageList{lastRect} << 2048;

		const auto resize = QByteArray::fromHex("04000780") + uint16BE(100);
		const auto smallUpdate = updateHeader(1) + rawRect(0, 0, 1920, 100);
		QTest::newRow("resize, then an update of the new size") << MessageList{resize, smallUpdate} << 5000;
	}

	void messageEnds()
	{
		QFETCH(MessageList, messages);
		QFETCH(int, pieceSize);

		QByteArray written;
		QBuffer sink(&written);
		sink.open(QIODevice::WriteOnly);
		VncServerStream stream(&sink);
		VncClientProtocol engine(&stream, QByteArray());
		engine.start();

		stream.feed(handshake(), false);
		while (engine.read())
		{
		}
		QCOMPARE(engine.state(), VncClientProtocol::State::Running);
		QVERIFY(stream.isFullyConsumed());
		engine.setLastMessageKept(false);

		int received = 0;
		const auto pump = [&]() {
			while (engine.receiveMessage())
			{
				++received;
				QVERIFY(engine.lastMessage().isEmpty());
			}
		};

		for (int i = 0; i < messages.size(); ++i)
		{
			const auto& message = messages.at(i);

			// the message is not complete before its last byte is there; an update is checked as far as it
			// arrived, and what the engine leaves in the stream is never more than the part it waits for
			for (qsizetype offset = 0; offset < message.size() - 1; offset += pieceSize)
			{
				stream.feed(message.mid(offset, qMin<qsizetype>(pieceSize, message.size() - 1 - offset)), true);
				pump();
				QCOMPARE(received, i);
				if (message.at(0) == 0)
				{
					QVERIFY2(stream.bytesAvailable() < LargestPartLookedAt, qPrintable(QString::number(stream.bytesAvailable())));
				}
				QCOMPARE(engine.isAtMessageBoundary() && stream.isFullyConsumed(), false);
			}

			stream.feed(message.right(1), true);
			pump();
			QCOMPARE(received, i + 1);
			QVERIFY(stream.isFullyConsumed());
			QVERIFY(engine.isAtMessageBoundary());
			QVERIFY(stream.isOpen());
		}
	}

	void refusedAfterLargeRect()
	{
		QByteArray written;
		QBuffer sink(&written);
		sink.open(QIODevice::WriteOnly);
		VncServerStream stream(&sink);
		VncClientProtocol engine(&stream, QByteArray());
		engine.start();
		stream.feed(handshake(), false);
		while (engine.read())
		{
		}
		engine.setLastMessageKept(false);

		// the check behind a rectangle that was only counted, not peeked, still runs
		stream.feed(updateHeader(2) + rawRect(0, 0, 1000, 500) + rectHeader(1900, 0, 100, 10, 0), true);
		QTest::ignoreMessage(QtCriticalMsg, "framebuffer update rectangle outside framebuffer 1900 0 100 10");
		QVERIFY(engine.receiveMessage() == false);
		QVERIFY(stream.isOpen() == false);
	}

};


QTEST_GUILESS_MAIN(tst_VncServerStream)
#include "tst_VncServerStream.moc"
