// A device over a dispatcher: every read and write reaches the dispatcher as asked, nothing is buffered.
#include <QTest>

#include "SocketDevice.h"
#include "VariantArrayMessage.h"

namespace {

// A peer reachable only through the dispatcher, recording what it was asked for.
struct Peer
{
	QByteArray incoming;
	QByteArray outgoing;
	QList<qint64> readSizes;
	bool failing{false};
};



qint64 dispatch(char* buffer, qint64 bytes, SocketDevice::SocketOperation operation, void* user)
{
	auto* peer = static_cast<Peer*>(user);
	if (peer->failing)
	{
		return 0;
	}

	switch (operation)
	{
	case SocketDevice::SocketOperation::Read:
	{
		peer->readSizes.append(bytes);
		const auto count = qMin(bytes, qint64(peer->incoming.size()));
		memcpy(buffer, peer->incoming.constData(), size_t(count));
		peer->incoming.remove(0, count);
		return count;
	}
	case SocketDevice::SocketOperation::Write:
		peer->outgoing.append(buffer, bytes);
		return bytes;
	}

	return 0;
}

}


class tst_SocketDevice : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void messagesPassThroughUnbuffered()
	{
		Peer peer;
		SocketDevice device(dispatch, &peer);
		QVERIFY(device.isOpen());
		QVERIFY(device.openMode() & QIODevice::Unbuffered);

		VariantArrayMessage outgoing(&device);
		outgoing.write(QStringLiteral("pupil")).write(42);
		QVERIFY(outgoing.send());

		// the written message comes back, followed by bytes that belong to the next message
		const auto trailing = QByteArrayLiteral("next");
		peer.incoming = peer.outgoing + trailing;

		VariantArrayMessage incoming(&device);
		QVERIFY(incoming.receive());
		QCOMPARE(incoming.read().toString(), QStringLiteral("pupil"));
		QCOMPARE(incoming.read().toInt(), 42);

		// exactly the length prefix, then exactly the payload: nothing read ahead
		QCOMPARE(peer.readSizes.first(), 4);
		QCOMPARE(peer.incoming, trailing);
	}

	void failureReachesCaller_data()
	{
		QTest::addColumn<bool>("write");

		QTest::newRow("read") << false;
		QTest::newRow("write") << true;
	}

	void failureReachesCaller()
	{
		QFETCH(bool, write);

		Peer peer;
		peer.incoming = "data";
		peer.failing = true;
		SocketDevice device(dispatch, &peer);

		if (write)
		{
			QCOMPARE(device.write("data"), 0);
			QVERIFY(peer.outgoing.isEmpty());
		}
		else
		{
			QVERIFY(device.read(4).isEmpty());
			QCOMPARE(peer.incoming, QByteArray("data"));
		}
	}
};

QTEST_GUILESS_MAIN(tst_SocketDevice)
#include "tst_SocketDevice.moc"
