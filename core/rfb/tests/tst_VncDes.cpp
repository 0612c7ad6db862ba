// The DES of VNC authentication: standard test vectors, the library's response and per-thread key schedules.
#include <QTest>
#include <QThread>

#include <rfb/rfb.h>

#include "VncDes.h"

namespace {

uint8_t reversedBits(uint8_t byte)
{
	uint8_t reversed = 0;
	for (int bit = 0; bit < 8; ++bit)
	{
		reversed = uint8_t((reversed << 1) | ((byte >> bit) & 1));
	}
	return reversed;
}



QByteArray encryptBlock(const QByteArray& key, const QByteArray& block)
{
	vncDesSetKey(reinterpret_cast<const uint8_t*>(key.constData()));
	QByteArray output(VncDes::BlockSize, 0);
	vncDesProcessBlock(reinterpret_cast<const uint8_t*>(block.constData()), reinterpret_cast<uint8_t*>(output.data()));
	return output;
}



// The challenge response as the engine builds it: password padded or cut to 8 bytes, two blocks.
QByteArray vncResponse(const QByteArray& password, const QByteArray& challenge)
{
	auto key = password.left(VncDes::KeySize);
	key.append(QByteArray(VncDes::KeySize - key.size(), 0));
	return encryptBlock(key, challenge.left(8)) + encryptBlock(key, challenge.mid(8, 8));
}



QByteArray libraryResponse(const QByteArray& password, const QByteArray& challenge)
{
	auto bytes = challenge;
	auto passwordText = password;
	rfbEncryptBytes(reinterpret_cast<unsigned char*>(bytes.data()), passwordText.data());
	return bytes;
}

}


class tst_VncDes : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void standardVectors_data()
	{
		QTest::addColumn<QByteArray>("key");
		QTest::addColumn<QByteArray>("plainText");
		QTest::addColumn<QByteArray>("cipherText");

		QTest::newRow("textbook example") << QByteArray::fromHex("133457799BBCDFF1")
										  << QByteArray::fromHex("0123456789ABCDEF")
										  << QByteArray::fromHex("85E813540F0AB405");
		QTest::newRow("zero cipher text") << QByteArray::fromHex("0E329232EA6D0D73")
										  << QByteArray::fromHex("8787878787878787")
										  << QByteArray::fromHex("0000000000000000");
		QTest::newRow("now is t") << QByteArray::fromHex("0123456789ABCDEF")
								  << QByteArray("Now is t")
								  << QByteArray::fromHex("3FA40E8A984D4815");
		// the key of an empty VNC password; the library's crypto backend refuses it as weak
		QTest::newRow("all-zero key") << QByteArray(8, 0)
									  << QByteArray(8, 0)
									  << QByteArray::fromHex("8CA64DE9C1B123A7");
	}

	void standardVectors()
	{
		QFETCH(QByteArray, key);
		QFETCH(QByteArray, plainText);
		QFETCH(QByteArray, cipherText);

		// the engine reverses each key byte's bits, so a standard key goes in reversed
		QByteArray reversedKey;
		for (const auto byte : std::as_const(key))
		{
			reversedKey.append(char(reversedBits(uint8_t(byte))));
		}

		QCOMPARE(encryptBlock(reversedKey, plainText).toHex(), cipherText.toHex());
	}

	void matchesLibraryResponse_data()
	{
		QTest::addColumn<QByteArray>("password");
		QTest::addColumn<QByteArray>("challenge");

		QTest::newRow("short password") << QByteArray("secret") << QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
		QTest::newRow("eight bytes") << QByteArray("12345678") << QByteArray::fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");
		QTest::newRow("longer than eight") << QByteArray("12345678-and-more") << QByteArray::fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");
		QTest::newRow("one byte") << QByteArray("x") << QByteArray(16, char(0x5A));
		QTest::newRow("high bits") << QByteArray("\xff\x80\xfe\x81\x7f\x01\xaa\x55") << QByteArray(16, char(0xFF));
	}

	void matchesLibraryResponse()
	{
		QFETCH(QByteArray, password);
		QFETCH(QByteArray, challenge);

		QCOMPARE(vncResponse(password, challenge).toHex(), libraryResponse(password, challenge).toHex());
	}

	void keyScheduleBelongsToThread()
	{
		const auto challenge = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
		const auto expectedA = libraryResponse("alpha", challenge);
		const auto expectedB = libraryResponse("bravo", challenge);

		bool otherThreadCorrect = true;
		auto* other = QThread::create([&]() {
			for (int i = 0; i < 2000; ++i)
			{
				otherThreadCorrect = otherThreadCorrect && vncResponse("bravo", challenge) == expectedB;
			}
		});

		// set this thread's key once; the other thread keeps changing its own meanwhile
		auto key = QByteArray("alpha").leftJustified(VncDes::KeySize, 0);
		vncDesSetKey(reinterpret_cast<const uint8_t*>(key.constData()));
		other->start();

		bool thisThreadCorrect = true;
		for (int i = 0; i < 2000; ++i)
		{
			QByteArray response(16, 0);
			vncDesProcessBlock(reinterpret_cast<const uint8_t*>(challenge.constData()), reinterpret_cast<uint8_t*>(response.data()));
			vncDesProcessBlock(reinterpret_cast<const uint8_t*>(challenge.constData()) + 8, reinterpret_cast<uint8_t*>(response.data()) + 8);
			thisThreadCorrect = thisThreadCorrect && response == expectedA;
		}

		QVERIFY(other->wait(30000));
		delete other;

		QVERIFY(thisThreadCorrect);
		QVERIFY(otherThreadCorrect);
	}
};

QTEST_GUILESS_MAIN(tst_VncDes)
#include "tst_VncDes.moc"
