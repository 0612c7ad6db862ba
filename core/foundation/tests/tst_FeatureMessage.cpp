// Feature messages: argument keys and the plain and RFB wire forms.
#include <QBuffer>
#include <QTest>

#include "FeatureMessage.h"
#include "VariantArrayMessage.h"

namespace {

enum class Argument { First, Second, Third, Fourth, Fifth, Tenth = 10 };

const QUuid TestUid(QStringLiteral("{e75ae9c8-ac17-4d00-8f0d-019348346208}"));

QByteArray plainBytes(const FeatureMessage& message)
{
	QBuffer buffer;
	buffer.open(QBuffer::WriteOnly);
	if (message.sendPlain(&buffer) == false)
	{
		return {};
	}
	return buffer.data();
}

QByteArray containerOf(const QVariantList& values)
{
	QBuffer buffer;
	buffer.open(QBuffer::WriteOnly);
	VariantArrayMessage message(&buffer);
	for (const auto& value : values)
	{
		message.write(value);
	}
	message.send();
	return buffer.data();
}

}


class tst_FeatureMessage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void plainFormBytes()
	{
		const auto bytes = plainBytes(FeatureMessage(TestUid, 3));

		// length, then uid (type 30), command (type 2) and an empty map (type 8)
		const auto expected = QByteArray::fromHex("00000027"
												  "0000001e" "00" "e75ae9c8ac174d008f0d019348346208"
												  "00000002" "00" "00000003"
												  "00000008" "00" "00000000");
		QCOMPARE(bytes, expected);
	}

	void rfbFormIsTypeByteAndPlainForm()
	{
		FeatureMessage message(TestUid, 3);
		message.addArgument(Argument::Tenth, QStringLiteral("x"));

		QBuffer buffer;
		buffer.open(QBuffer::WriteOnly);
		QVERIFY(message.sendAsRfbMessage(&buffer));
		QCOMPARE(buffer.data().at(0), char(41));
		QCOMPARE(buffer.data().mid(1), plainBytes(message));
	}

	void roundTrip()
	{
		FeatureMessage message(TestUid, 3);
		message.addArgument(Argument::First, QStringLiteral("text"))
			.addArgument(Argument::Tenth, QVariantList{1, 2})
			.addArgument(Argument::Third, QVariantMap{{QStringLiteral("nested"), QByteArray("b")}});

		auto data = plainBytes(message);
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);

		FeatureMessage received;
		QVERIFY(received.isReadyForReceive(&buffer));
		QVERIFY(received.receive(&buffer));
		QCOMPARE(received.featureUid(), TestUid);
		QCOMPARE(received.command(), 3);
		QCOMPARE(received.arguments(), message.arguments());
		QCOMPARE(received.arguments().keys(), (QStringList{QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("2")}));
	}

	void argumentsReplaceAndDetach()
	{
		FeatureMessage message(TestUid, 0);
		message.addArgument(Argument::Fifth, 1);
		const auto copy = message;
		message.addArgument(Argument::Fifth, 2);

		QCOMPARE(message.arguments().size(), 1);
		QCOMPARE(message.argument(Argument::Fifth), QVariant(2));
		QCOMPARE(copy.argument(Argument::Fifth), QVariant(1));

		QVERIFY(message.argument(Argument::Second).isValid() == false);
		QCOMPARE(message.argument(Argument::Second).toString(), QString());
		QCOMPARE(message.argument(Argument::Second).toInt(), 0);

		message.addArgument(Argument::Tenth, 10);
		QVERIFY(message.hasArgument(Argument::Second) == false);
		QVERIFY(message.arguments().contains(QStringLiteral("10")));
	}

	// Containers whose values break the expected types still count as received.
	void receiveConvertsFields_data()
	{
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<QUuid>("uid");
		QTest::addColumn<int>("command");
		QTest::addColumn<int>("argumentCount");

		QTest::newRow("long long command") << containerOf({TestUid, qlonglong(7), QVariantMap{}}) << TestUid << 7 << 0;
		QTest::newRow("text command") << containerOf({TestUid, QStringLiteral("abc"), QVariantMap{}}) << TestUid << 0 << 0;
		QTest::newRow("uid as text") << containerOf({TestUid.toString(), 1, QVariantMap{}}) << QUuid() << 1 << 0;
		QTest::newRow("arguments as list") << containerOf({TestUid, 1, QVariantList{1}}) << TestUid << 1 << 0;
		QTest::newRow("refused types") << containerOf({1.5, 1, QVariantMap{}}) << QUuid() << 0 << 0;
		QTest::newRow("empty container") << containerOf({}) << QUuid() << 0 << 0;
	}

	void receiveConvertsFields()
	{
		QFETCH(QByteArray, data);
		QFETCH(QUuid, uid);
		QFETCH(int, command);
		QFETCH(int, argumentCount);

		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);
		FeatureMessage message;
		QVERIFY(message.receive(&buffer));
		QCOMPARE(message.featureUid(), uid);
		QCOMPARE(message.command(), command);
		QCOMPARE(message.arguments().size(), argumentCount);
	}

	void receiveIncomplete()
	{
		QByteArray data("\x00\x00", 2);
		QBuffer buffer(&data);
		buffer.open(QBuffer::ReadOnly);

		FeatureMessage message;
		QVERIFY(message.isReadyForReceive(&buffer) == false);
		QTest::ignoreMessage(QtWarningMsg, "could not receive message!");
		QVERIFY(message.receive(&buffer) == false);
		QCOMPARE(message.command(), FeatureMessage::UnsetCommand);
		QVERIFY(message.featureUid().isNull());
	}

	void nullDevice()
	{
		FeatureMessage message(TestUid, 1);
		QTest::ignoreMessage(QtCriticalMsg, "no IO device!");
		QVERIFY(message.sendPlain(nullptr) == false);
		QTest::ignoreMessage(QtCriticalMsg, "no IO device!");
		QVERIFY(message.sendAsRfbMessage(nullptr) == false);
		QTest::ignoreMessage(QtCriticalMsg, "no IO device!");
		QVERIFY(message.receive(nullptr) == false);
		QVERIFY(message.isReadyForReceive(nullptr) == false);
	}

	// An oversized message must not leave a lone type byte in the RFB stream.
	void oversizedRfbMessageWritesNothing()
	{
		FeatureMessage message(TestUid, 1);
		message.addArgument(Argument::First, QByteArray(0x1000000, 'a'))
			.addArgument(Argument::Second, QByteArray(0x1000000, 'b'));

		QBuffer buffer;
		buffer.open(QBuffer::WriteOnly);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^refusing to send oversized")));
		QVERIFY(message.sendAsRfbMessage(&buffer) == false);
		QCOMPARE(buffer.size(), 0);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^refusing to send oversized")));
		QVERIFY(message.sendPlain(&buffer) == false);
		QCOMPARE(buffer.size(), 0);
	}

};

QTEST_GUILESS_MAIN(tst_FeatureMessage)
#include "tst_FeatureMessage.moc"
