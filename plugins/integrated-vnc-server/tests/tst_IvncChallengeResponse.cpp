// The expected response of VNC authentication against the VNC library's own: 8-byte, shorter, longer
// and NUL-containing passwords over fresh challenges.
#include "vncAuth.h"

#include <rfb/rfbclient.h>

#include <QTest>

#include <cstring>

// LibVNCClient's response function (its rfbEncryptBytes), exported without a header of its own
extern "C" void rfbClientEncryptBytes(unsigned char* bytes, char* passwd);

class IvncChallengeResponseTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void sameAsLibrary_data()
	{
		QTest::addColumn<QByteArray>("password");
		QTest::newRow("8 bytes") << QByteArray("pa55w0rd");
		QTest::newRow("shorter") << QByteArray("abc");
		QTest::newRow("longer: cut to 8") << QByteArray("123456789");
		QTest::newRow("NUL inside: ends there") << QByteArray("ab\0cdefg", 8);
		// no empty password: its all-zero key is a weak DES key, which the library's cipher backend refuses
		QTest::newRow("high bits") << QByteArray("\xff\x80\x7f\x01\xfe\x02\xfd\x03");
	}

	void sameAsLibrary()
	{
		QFETCH(QByteArray, password);
		for (int round = 0; round < 4; ++round) {
			uint8_t challenge[vncChallengeSize];
			QVERIFY(vncRandomChallenge(challenge));
			uint8_t ours[vncChallengeSize];
			std::memcpy(ours, challenge, sizeof(ours));
			QByteArray text = password;
			text.append('\0');
			vncEncryptChallenge(ours, text.constData());

			uint8_t library[vncChallengeSize];
			std::memcpy(library, challenge, sizeof(library));
			rfbClientEncryptBytes(library, text.data());
			QCOMPARE(QByteArray(reinterpret_cast<char*>(ours), vncChallengeSize),
					 QByteArray(reinterpret_cast<char*>(library), vncChallengeSize));
		}
	}
};

QTEST_GUILESS_MAIN(IvncChallengeResponseTest)
#include "tst_IvncChallengeResponse.moc"
