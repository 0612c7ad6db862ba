// Wire format and reader limits of variant array messages.
#include <QBuffer>
#include <QRect>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include "VariantArrayMessage.h"

namespace {

QByteArray be32(quint32 value)
{
	QByteArray bytes(4, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}

QByteArray framed(const QByteArray& payload)
{
	return be32(quint32(payload.size())) + payload;
}

// Serialised value: type id, null flag, body.
QByteArray value(quint32 typeId, const QByteArray& body, bool isNull = false)
{
	return be32(typeId) + QByteArray(1, isNull ? 1 : 0) + body;
}

QByteArray stringBody(quint32 byteLength, char fill = 'a')
{
	QByteArray body = be32(byteLength);
	for (quint32 i = 0; i < byteLength / 2; ++i)
	{
		body.append('\0').append(fill);
	}
	return body;
}

QByteArray intValue(qint32 v)
{
	return value(2, be32(quint32(v)));
}

QByteArray nestedMaps(int levels)
{
	// levels of maps around one int: {"k": {"k": ... 1}}
	QByteArray inner = intValue(1);
	for (int i = 0; i < levels; ++i)
	{
		inner = value(8, be32(1) + stringBody(2, 'k') + inner);
	}
	return inner;
}

QByteArray encode(const QVariantList& values)
{
	QBuffer buffer;
	buffer.open(QBuffer::WriteOnly);
	VariantArrayMessage message(&buffer);
	for (const auto& v : values)
	{
		message.write(v);
	}
	message.send();
	return buffer.data();
}

}


class tst_VariantArrayMessage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void writesGoldenBytes_data()
	{
		QTest::addColumn<QVariant>("value");
		QTest::addColumn<QByteArray>("expected");

		QTest::newRow("int 5") << QVariant(5) << QByteArray::fromHex("00000009" "00000002" "00" "00000005");
		QTest::newRow("string ab") << QVariant(QStringLiteral("ab"))
								   << QByteArray::fromHex("0000000d" "0000000a" "00" "00000004" "00610062");
		QTest::newRow("bool true") << QVariant(true) << QByteArray::fromHex("00000006" "00000001" "00" "01");
		QTest::newRow("long long -2") << QVariant(qlonglong(-2))
									  << QByteArray::fromHex("0000000d" "00000004" "00" "fffffffffffffffe");
		QTest::newRow("byte array") << QVariant(QByteArray("\x01\x02", 2))
									<< QByteArray::fromHex("0000000b" "0000000c" "00" "00000002" "0102");
		QTest::newRow("uuid") << QVariant(QUuid(QStringLiteral("{8a6c479e-243e-4ccb-8e5a-0ddf5cf3c7d0}")))
							  << QByteArray::fromHex("00000015" "0000001e" "00" "8a6c479e243e4ccb8e5a0ddf5cf3c7d0");
		QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4))
							  << QByteArray::fromHex("00000015" "00000013" "00" "00000001" "00000002" "00000003" "00000005");
		QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("0"), 7}})
							 << QByteArray::fromHex("00000018" "00000008" "00" "00000001" "00000002" "0030"
													"00000002" "00" "00000007");
		QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("x")})
									 << QByteArray::fromHex("0000000f" "0000000b" "00" "00000001" "00000002" "0078");
	}

	void writesGoldenBytes()
	{
		QFETCH(QVariant, value);
		QFETCH(QByteArray, expected);

		QCOMPARE(encode({value}), expected);
	}

	void emptyMessage()
	{
		QCOMPARE(encode({}), QByteArray(4, 0));

		QByteArray data(4, 0);
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);
		VariantArrayMessage message(&buffer);
		QVERIFY(message.isReadyForReceive());
		QVERIFY(message.receive());
		QVERIFY(message.read().isValid() == false);
	}

	void roundTrip()
	{
		const QVariantList values{
			true, 42, qlonglong(1) << 40, QStringLiteral("äöü"), QString(), QStringList{QStringLiteral("a"), {}},
			QByteArray("raw"), QRect(-1, -2, 30, 40), QUuid::createUuid(),
			QVariantMap{{QStringLiteral("list"), QVariantList{1, QStringLiteral("two")}}},
		};

		auto data = encode(values);
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);
		VariantArrayMessage message(&buffer);
		QVERIFY(message.receive());
		for (const auto& expected : values)
		{
			QCOMPARE(message.read(), expected);
		}
		QVERIFY(message.read().isValid() == false);
	}

	// Payloads that must be refused: the value itself and every value after it read as invalid.
	void refusesValues_data()
	{
		QTest::addColumn<QByteArray>("payload");
		QTest::addColumn<bool>("firstValid");
		QTest::addColumn<bool>("atEnd");

		QTest::newRow("string of 65536 bytes") << value(10, stringBody(0x10000)) << true << false;
		QTest::newRow("string of 65538 bytes") << value(10, stringBody(0x10002)) << false << false;
		QTest::newRow("null string") << value(10, be32(0xffffffff)) << true << false;
		QTest::newRow("string with odd length") << value(10, be32(3) + "abc") << false << false;
		QTest::newRow("string cut short") << value(10, be32(8) + QByteArray(4, 'a')) << false << true;
		QTest::newRow("byte array of 16 MiB") << value(12, be32(0x1000000) + QByteArray(0x1000000, 'x')) << true << false;
		QTest::newRow("byte array of 16 MiB + 1") << value(12, be32(0x1000001) + QByteArray(0x1000001, 'x')) << false << false;
		QTest::newRow("byte array claiming 4 GiB") << value(12, be32(0xfffffffe)) << false << false;
		QTest::newRow("unsigned int") << value(3, be32(1)) << false << false;
		QTest::newRow("unsigned long long") << value(5, be32(0) + be32(1)) << false << false;
		QTest::newRow("double") << value(6, QByteArray(8, 0)) << false << false;
		QTest::newRow("no type") << value(0, {}) << false << false;
		QTest::newRow("unknown type") << value(0x7fffffff, {}) << false << false;
		QTest::newRow("type id cut short") << QByteArray::fromHex("000000") << false << true;
		QTest::newRow("int cut short") << value(2, QByteArray(2, 0)) << false << true;
		QTest::newRow("uuid cut short") << value(30, QByteArray(15, 0)) << false << true;
		QTest::newRow("maps three deep") << nestedMaps(3) << true << false;
		QTest::newRow("maps four deep") << nestedMaps(4) << false << false;

		QByteArray list1024 = be32(1024);
		for (int i = 0; i < 1024; ++i)
		{
			list1024 += intValue(i);
		}
		QTest::newRow("list of 1024") << value(9, list1024) << true << false;
		QTest::newRow("list of 1025") << value(9, be32(1025) + list1024.mid(4) + intValue(0)) << false << false;
		QTest::newRow("list claiming 4 G elements") << value(9, be32(0xffffffff)) << false << false;

		QByteArray map1024 = be32(1024);
		for (int i = 0; i < 1024; ++i)
		{
			map1024 += be32(2) + QByteArray(1, 0) + char('0' + i % 10) + intValue(i);
		}
		QTest::newRow("map of 1024") << value(8, map1024) << true << false;
		QTest::newRow("map of 1025") << value(8, be32(1025) + map1024.mid(4) + be32(2) + QByteArray("\0z", 2) + intValue(0))
									 << false << false;
		QTest::newRow("map with oversized key") << value(8, be32(1) + stringBody(0x10002) + intValue(1)) << false << false;
		QTest::newRow("map value of refused type") << value(8, be32(1) + stringBody(2) + value(6, QByteArray(8, 0)))
												   << false << false;

		QByteArray strings1025 = be32(1025);
		for (int i = 0; i < 1025; ++i)
		{
			strings1025 += stringBody(2);
		}
		QTest::newRow("string list of 1025") << value(11, strings1025) << false << false;
		QTest::newRow("string list with long string") << value(11, be32(1) + stringBody(0x10002)) << false << false;
	}

	void refusesValues()
	{
		QFETCH(QByteArray, payload);
		QFETCH(bool, firstValid);
		QFETCH(bool, atEnd);

		// A good value follows, so a refused value must also hide what comes after it;
		// values cut short can only be cut at the end of the payload.
		auto data = framed(atEnd ? payload : payload + intValue(99));
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);
		VariantArrayMessage message(&buffer);
		QVERIFY(message.isReadyForReceive());
		QVERIFY(message.receive());

		QCOMPARE(message.read().isValid(), firstValid);
		if (firstValid)
		{
			QCOMPARE(message.read(), QVariant(99));
		}
		else if (atEnd)
		{
			QVERIFY(message.read().isValid() == false);
		}
		else
		{
			QVERIFY(message.read().isValid() == false);
			QVERIFY(message.read().isValid() == false);
		}
	}

	void nullFlagWarns()
	{
		auto data = framed(value(2, be32(5), true));
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);
		VariantArrayMessage message(&buffer);
		QVERIFY(message.receive());
		QTest::ignoreMessage(QtWarningMsg, "none or invalid data read");
		message.read();
	}

	void announcedSize_data()
	{
		QTest::addColumn<quint32>("size");
		QTest::addColumn<bool>("closes");

		QTest::newRow("exactly the limit") << quint32(0x2000000) << false;
		QTest::newRow("one over the limit") << quint32(0x2000001) << true;
		QTest::newRow("4 GiB") << quint32(0xffffffff) << true;
	}

	void announcedSize()
	{
		QFETCH(quint32, size);
		QFETCH(bool, closes);

		// Only the header arrives: nothing of the claimed size may be allocated or waited for.
		auto data = be32(size);
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);

		if (closes)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid variant message size")));
		}
		VariantArrayMessage message(&buffer);
		QCOMPARE(message.isReadyForReceive(), false);
		QCOMPARE(buffer.isOpen(), closes == false);

		if (closes == false)
		{
			QCOMPARE(message.receive(), false);
		}
		else
		{
			buffer.open(QBuffer::ReadOnly);
			VariantArrayMessage second(&buffer);
			QCOMPARE(second.receive(), false);
			QCOMPARE(buffer.isOpen(), false);
		}
	}

	void truncatedMessages_data()
	{
		QTest::addColumn<QByteArray>("data");

		const auto full = encode({QStringLiteral("hello"), 1});
		QTest::newRow("nothing") << QByteArray();
		QTest::newRow("half a header") << full.left(2);
		QTest::newRow("header only") << full.left(4);
		QTest::newRow("one byte short") << full.left(full.size() - 1);
	}

	void truncatedMessages()
	{
		QFETCH(QByteArray, data);

		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);
		VariantArrayMessage message(&buffer);
		QCOMPARE(message.isReadyForReceive(), false);
		QCOMPARE(buffer.pos(), 0);
		QCOMPARE(message.receive(), false);
	}

	void refusesOversizedSend()
	{
		QBuffer buffer;
		buffer.open(QBuffer::WriteOnly);
		VariantArrayMessage message(&buffer);
		// two byte arrays of 16 MiB exceed the payload limit
		message.write(QByteArray(0x1000000, 'a'));
		message.write(QByteArray(0x1000000, 'b'));

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^refusing to send oversized variant message")));
		QCOMPARE(message.send(), false);
		QCOMPARE(buffer.size(), 0);
	}

	// A message arriving over a real socket in small pieces is ready only when complete.
	void receivesInPiecesOverSocket()
	{
		QTcpServer server;
		QVERIFY(server.listen(QHostAddress::LocalHost));

		QTcpSocket sender;
		sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
		QVERIFY(server.waitForNewConnection(5000));
		std::unique_ptr<QTcpSocket> receiver(server.nextPendingConnection());
		QVERIFY(sender.waitForConnected(5000));

		const QVariantList values{QStringLiteral("piece by piece"), 12345, QByteArray(3000, 'z')};
		const QList<QByteArray> messages{encode(values), encode({7})};
		const auto data = messages[0] + messages[1];

		qint64 sent = 0;
		qint64 taken = 0;
		int received = 0;
		while (sent < data.size())
		{
			const auto piece = data.mid(sent, 7);
			sender.write(piece);
			sender.flush();
			sent += piece.size();
			QTRY_COMPARE_WITH_TIMEOUT(receiver->bytesAvailable() + taken, sent, 5000);

			VariantArrayMessage message(receiver.get());
			const bool complete = sent - taken >= messages[received].size();
			QCOMPARE(message.isReadyForReceive(), complete);
			if (complete)
			{
				QVERIFY(message.receive());
				taken += messages[received].size();
				QCOMPARE(receiver->bytesAvailable() + taken, sent);
				const auto expected = received == 0 ? values : QVariantList{7};
				for (const auto& value : expected)
				{
					QCOMPARE(message.read(), value);
				}
				++received;
			}
		}
		QCOMPARE(received, 2);
	}

};

QTEST_GUILESS_MAIN(tst_VariantArrayMessage)
#include "tst_VariantArrayMessage.moc"
