// The capture on its own, fed by the test producer through the bench's PipeWire: which pixels it
// copies and which rectangles it marks for damage up to and over the partial-copy threshold, empty
// and clipped regions, and frames whose chunk does not fit its memory.
#include <QRegion>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <rfb/rfb.h>
// the region header lacks the C linkage of the library's other headers
extern "C" {
#include <rfb/rfbregion.h>
}

#include "PipeWireFramebuffer.h"
#include "PortalTestBench.h"
#include "SandboxedTestMain.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int FrameTimeout = 10000;
constexpr int ResendInterval = 2000;

int connectTo(const QString& path)
{
	const auto fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
	if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
	{
		if (fd >= 0)
		{
			::close(fd);
		}
		return -1;
	}
	return fd;
}

// "x,y,w,h" items of the producer's send command
QByteArray damageArguments(const QList<QRect>& regions)
{
	QByteArray text;
	for (const auto& r : regions)
	{
		text += ' ' + QByteArray::number(r.x()) + ',' + QByteArray::number(r.y()) + ',' +
				QByteArray::number(r.width()) + ',' + QByteArray::number(r.height());
	}
	return text;
}

}

Q_DECLARE_METATYPE(QList<QRect>)


class tst_PipeWireFramebuffer : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		const auto missing = PortalTest::Bench::missingPrograms();
		if (missing.isEmpty() == false)
		{
			QSKIP(qPrintable(QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))));
		}
		QVERIFY(m_bench.start());
	}

	void init()
	{
		m_screen = rfbGetScreen(nullptr, nullptr, Width, Height, 8, 3, 4);
		QVERIFY(m_screen);
		m_screen->frameBuffer = static_cast<char*>(calloc(size_t(Width) * Height, 4));
		// a client whose modified region shows what the capture marked
		QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_sockets) == 0);
		m_client = rfbNewClient(m_screen, m_sockets[0]);
		QVERIFY(m_client);
		takeMarks();
	}

	void cleanup()
	{
		if (m_screen)
		{
			rfbShutdownServer(m_screen, TRUE);
			free(m_screen->frameBuffer);
			m_screen->frameBuffer = nullptr;
			rfbScreenCleanup(m_screen);
			m_screen = nullptr;
		}
		::close(m_sockets[1]);
	}

	void frames_data()
	{
		QTest::addColumn<QString>("fault");
		QTest::addColumn<QRect>("painted");
		QTest::addColumn<QList<QRect>>("damage");
		QTest::addColumn<QList<QRect>>("marks");
		// the frame also changed outside its damage: a whole copy shows that, a partial one does not
		QTest::addColumn<bool>("copiedWhole");

		const QRect whole(0, 0, Width, Height);
		const QRect small(10, 20, 30, 40);
		// 60 % of the frame exactly, and a little more
		const QRect atThreshold(0, 0, Width, Height * 6 / 10);
		const QRect overThreshold(0, 0, Width, Height * 6 / 10 + 1);

		QTest::newRow("small damage") << "" << small << QList<QRect>{small} << QList<QRect>{small} << false;
		QTest::newRow("two regions") << "" << QRect(0, 0, 50, 50) << QList<QRect>{QRect(0, 0, 50, 20), QRect(0, 20, 50, 30)}
									 << QList<QRect>{QRect(0, 0, 50, 50)} << false;
		QTest::newRow("damage of 60 %") << "" << atThreshold << QList<QRect>{atThreshold} << QList<QRect>{atThreshold} << false;
		QTest::newRow("damage over 60 %") << "" << overThreshold << QList<QRect>{overThreshold}
										  << QList<QRect>{overThreshold} << true;
		QTest::newRow("empty first region") << "" << small << QList<QRect>{QRect(5, 5, 0, 10), small}
											<< QList<QRect>{whole} << true;
		QTest::newRow("no damage") << "" << small << QList<QRect>{} << QList<QRect>{whole} << true;
		QTest::newRow("region partly outside") << "" << QRect(300, 100, 20, 20) << QList<QRect>{QRect(300, 100, 50, 20)}
											   << QList<QRect>{QRect(300, 100, 20, 20)} << false;
		// clipping moves the left edge in and keeps the width
		QTest::newRow("region left of the frame") << "" << QRect(0, 0, 10, 10) << QList<QRect>{QRect(-20, 0, 30, 10)}
												  << QList<QRect>{QRect(0, 0, 30, 10)} << false;
		QTest::newRow("region wholly outside") << "" << small << QList<QRect>{QRect(400, 10, 10, 10), small}
											   << QList<QRect>{small} << false;
		QTest::newRow("short chunk") << "short" << small << QList<QRect>{small} << QList<QRect>{whole} << true;
		QTest::newRow("small stride") << "stride" << small << QList<QRect>{small} << QList<QRect>{whole} << true;
		QTest::newRow("offset past the end") << "offset" << small << QList<QRect>{small} << QList<QRect>{whole} << true;
	}

	void frames()
	{
		QFETCH(QString, fault);
		QFETCH(QRect, painted);
		QFETCH(QList<QRect>, damage);
		QFETCH(QList<QRect>, marks);
		QFETCH(bool, copiedWhole);

		auto* producer = m_bench.startTestProducer(Width, Height);
		QVERIFY(producer);
		const auto fd = connectTo(m_bench.pipewireSocket());
		QVERIFY(fd >= 0);

		PipeWireFramebuffer capture(&m_mutex);
		QVERIFY(capture.open(fd, producer->nodeId, m_screen));

		// the first frame is copied and marked whole, whatever its damage says
		QVERIFY(producer->command("fill 102030"));
		QVERIFY(sendFrame(*producer, "send" + damageArguments({QRect(0, 0, 1, 1)})));
		QCOMPARE(takeMarks(), QRegion(0, 0, Width, Height));
		QCOMPARE(pixel(QPoint(Width - 1, Height - 1)), 0x302010u);

		QVERIFY(producer->command("rect " + QByteArray::number(painted.x()) + ' ' + QByteArray::number(painted.y()) + ' ' +
								  QByteArray::number(painted.width()) + ' ' + QByteArray::number(painted.height()) +
								  " ff8040"));
		QVERIFY(producer->command("rect " + QByteArray::number(Width - 10) + ' ' + QByteArray::number(Height - 10) +
								  " 10 10 00ff00"));
		if (fault.isEmpty() == false)
		{
			// dropped: nothing changes, and the next frame is taken whole
			QVERIFY(producer->command("bad " + fault.toUtf8()) && producer->waitForLine("sent").isEmpty() == false);
			QVERIFY(producer->command("send" + damageArguments(damage)) && producer->waitForLine("sent").isEmpty() == false);
			QVERIFY(PortalTest::waitFor([this]() { return marksEmpty() == false; }, FrameTimeout));
		}
		else
		{
			QVERIFY(sendFrame(*producer, "send" + damageArguments(damage)));
		}

		QRegion expected;
		for (const auto& rect : marks)
		{
			expected += rect;
		}
		QCOMPARE(takeMarks(), expected);

		// BGRx in, red in the lowest byte out
		QCOMPARE(pixel(painted.topLeft()), 0x4080ffu);
		QCOMPARE(pixel(painted.bottomRight()), 0x4080ffu);
		QCOMPARE(pixel(QPoint(Width - 1, Height - 1)), copiedWhole ? 0x00ff00u : 0x302010u);
		if (painted.contains(QPoint(Width - 1, 0)) == false)
		{
			QCOMPARE(pixel(QPoint(Width - 1, 0)), 0x302010u);
		}

		capture.close();
		m_bench.stopProducer(producer);
	}

	void resizeStartsBlackAndWhole()
	{
		auto* producer = m_bench.startTestProducer(Width, Height);
		QVERIFY(producer);
		const auto fd = connectTo(m_bench.pipewireSocket());
		PipeWireFramebuffer capture(&m_mutex);
		QVERIFY(capture.open(fd, producer->nodeId, m_screen));
		QVERIFY(producer->command("fill 102030"));
		QVERIFY(sendFrame(*producer, "send"));
		takeMarks();

		QVERIFY(producer->command("size 200 100") && producer->waitForLine("size") == "200 100");
		QVERIFY(producer->command("rect 0 0 10 10 ff0000"));
		QVERIFY(sendFrame(*producer, "send 0,0,10,10"));
		QMutexLocker locker(&m_mutex);
		QCOMPARE(QSize(m_screen->width, m_screen->height), QSize(200, 100));
		locker.unlock();
		QCOMPARE(takeMarks(), QRegion(0, 0, 200, 100));
		QCOMPARE(pixel(QPoint(5, 5)), 0x0000ffu);
		QCOMPARE(pixel(QPoint(199, 99)), 0u);

		capture.close();
		m_bench.stopProducer(producer);
	}

private:
	// Sends one frame once the link is up, and waits until the capture marked something.
	bool sendFrame(PortalTest::Producer& producer, const QByteArray& command)
	{
		const QDeadlineTimer deadline(FrameTimeout);
		while (deadline.hasExpired() == false)
		{
			if (producer.command(command) == false)
			{
				return false;
			}
			if (producer.waitForLine("sent", 300).isEmpty())
			{
				continue;
			}
			if (PortalTest::waitFor([this]() { return marksEmpty() == false; }, ResendInterval))
			{
				return true;
			}
		}
		return false;
	}

	bool marksEmpty()
	{
		QMutexLocker locker(&m_mutex);
		return sraRgnEmpty(m_client->modifiedRegion);
	}

	QRegion takeMarks()
	{
		QMutexLocker locker(&m_mutex);
		QRegion region;
		auto* iterator = sraRgnGetIterator(m_client->modifiedRegion);
		sraRect rect;
		while (sraRgnIteratorNext(iterator, &rect))
		{
			region += QRect(rect.x1, rect.y1, rect.x2 - rect.x1, rect.y2 - rect.y1);
		}
		sraRgnReleaseIterator(iterator);
		sraRgnMakeEmpty(m_client->modifiedRegion);
		return region;
	}

	// the framebuffer's pixel as a little-endian word without its filler byte
	quint32 pixel(QPoint point)
	{
		QMutexLocker locker(&m_mutex);
		quint32 value;
		memcpy(&value, m_screen->frameBuffer + point.y() * m_screen->paddedWidthInBytes + point.x() * 4, 4);
		return value & 0xffffff;
	}

	PortalTest::Bench m_bench;
	QMutex m_mutex;
	rfbScreenInfoPtr m_screen{nullptr};
	rfbClientPtr m_client{nullptr};
	int m_sockets[2]{-1, -1};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_PipeWireFramebuffer>(argc, argv);
}

#include "tst_PipeWireFramebuffer.moc"
