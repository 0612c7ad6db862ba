// The rules of a viewer session that need no connection: the desktop name of the ServerInit, the
// pointer event's flags and coordinates, and the comparison of authentication responses. Natively and
// under Wine.
#include "vncAuth.h"
#include "vncDesktopName.h"
#include "vncPointerEvent.h"

#include <QTest>

#include <cstring>

class IvncViewerRulesTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void desktopName_data()
	{
		QTest::addColumn<QByteArray>("computer");
		QTest::addColumn<bool>("named");
		QTest::addColumn<QByteArray>("addresses");
		QTest::addColumn<QByteArray>("expected");
		QTest::newRow("name and one address") << QByteArray("Lab-PC07") << true << QByteArray("10.0.0.7")
											  << QByteArray("lab-pc07 ( 10.0.0.7 ) - service mode");
		QTest::newRow("two addresses") << QByteArray("PC") << true << QByteArray("10.0.0.7, 192.168.1.2")
									   << QByteArray("pc ( 10.0.0.7, 192.168.1.2 ) - service mode");
		QTest::newRow("dotted name: no addresses") << QByteArray("Lab.Example.org") << true << QByteArray("10.0.0.7")
												   << QByteArray("lab.example.org - service mode");
		QTest::newRow("host name unavailable") << QByteArray("PC") << true << QByteArray("Host name unavailable")
											   << QByteArray("pc - service mode");
		QTest::newRow("address unavailable") << QByteArray("PC") << true << QByteArray("IP address unavailable")
											 << QByteArray("pc - service mode");
		QTest::newRow("address text below 4 bytes") << QByteArray("PC") << true << QByteArray("1.2")
													<< QByteArray("pc - service mode");
		QTest::newRow("name unreadable") << QByteArray() << false << QByteArray("10.0.0.7")
										 << QByteArray("WinVNC ( 10.0.0.7 ) - service mode");
		QTest::newRow("cut to the buffer") << QByteArray(400, 'A') << true << QByteArray("10.0.0.7")
										   << QByteArray(int(vncDesktopNameSize) - 1, 'a');
	}

	void desktopName()
	{
		QFETCH(QByteArray, computer);
		QFETCH(bool, named);
		QFETCH(QByteArray, addresses);
		QFETCH(QByteArray, expected);
		QCOMPARE(QByteArray::fromStdString(vncDesktopName(named ? computer.constData() : nullptr, addresses.constData())),
				 expected);
	}

	void pointerInput_data()
	{
		QTest::addColumn<int>("lastMask");
		QTest::addColumn<int>("lastX");
		QTest::addColumn<int>("mask");
		QTest::addColumn<int>("x");
		QTest::addColumn<int>("scale");
		QTest::addColumn<bool>("tight");
		QTest::addColumn<bool>("swap");
		QTest::addColumn<bool>("single");
		QTest::addColumn<uint>("flags");
		QTest::addColumn<int>("absoluteX");
		QTest::addColumn<int>("wheel");
		QTest::addColumn<int>("messageX");
		// a 1280x1024 screen that is the whole virtual screen; y is always 100
		QTest::newRow("first event moves") << 0 << -1 << 0 << 100 << 1 << false << false << false << 0xC001u << 5123 << 0 << 100;
		QTest::newRow("same place, new button: no move") << 0 << 100 << 1 << 100 << 1 << false << false << false
														<< 0xC002u << 5123 << 0 << 100;
		QTest::newRow("left up") << 1 << 100 << 0 << 100 << 1 << false << false << false << 0xC004u << 5123 << 0 << 100;
		QTest::newRow("middle down") << 0 << 100 << 2 << 100 << 1 << false << false << false << 0xC020u << 5123 << 0 << 100;
		QTest::newRow("middle up") << 2 << 100 << 0 << 100 << 1 << false << false << false << 0xC040u << 5123 << 0 << 100;
		QTest::newRow("right down") << 0 << 100 << 4 << 100 << 1 << false << false << false << 0xC008u << 5123 << 0 << 100;
		QTest::newRow("right up") << 4 << 100 << 0 << 100 << 1 << false << false << false << 0xC010u << 5123 << 0 << 100;
		QTest::newRow("swapped: button 1 is right") << 0 << 100 << 1 << 100 << 1 << false << true << false
												   << 0xC008u << 5123 << 0 << 100;
		QTest::newRow("swapped: button 3 is left") << 0 << 100 << 4 << 100 << 1 << false << true << false
												  << 0xC002u << 5123 << 0 << 100;
		QTest::newRow("wheel up") << 0 << 100 << 8 << 100 << 1 << false << false << false << 0xC800u << 5123 << 120 << 100;
		QTest::newRow("wheel up held: again") << 8 << 100 << 8 << 100 << 1 << false << false << false
											  << 0xC800u << 5123 << 120 << 100;
		QTest::newRow("wheel down wins") << 0 << 100 << 24 << 100 << 1 << false << false << false
										 << 0xC800u << 5123 << -120 << 100;
		QTest::newRow("Tight: wheel up pressed") << 0 << 100 << 8 << 100 << 1 << true << false << false
												 << 0xC800u << 5123 << 120 << 100;
		QTest::newRow("Tight: wheel up held: no turn") << 8 << 100 << 8 << 100 << 1 << true << false << false
													   << 0xC000u << 5123 << 0 << 100;
		QTest::newRow("Tight: wheel down pressed") << 0 << 100 << 16 << 100 << 1 << true << false << false
												   << 0xC800u << 5123 << -120 << 100;
		QTest::newRow("scale 2") << 0 << -1 << 0 << 50 << 2 << false << false << false << 0xC001u << 5123 << 0 << 100;
		// 7300 x 9 overflows 16 bits (to 164): 32 bits, clipped to the last column
		QTest::newRow("scale 9 at the right edge") << 0 << -1 << 0 << 7300 << 9 << false << false << false
												   << 0xC001u << 65535 << 0 << 1279;
		QTest::newRow("single monitor: mouse_event, no virtual desk") << 0 << -1 << 0 << 100 << 1 << false << false << true
																	  << 0x8001u << 5123 << 0 << 100;
	}

	void pointerInput()
	{
		QFETCH(int, lastMask);
		QFETCH(int, lastX);
		QFETCH(int, mask);
		QFETCH(int, x);
		QFETCH(int, scale);
		QFETCH(bool, tight);
		QFETCH(bool, swap);
		QFETCH(bool, single);
		QFETCH(uint, flags);
		QFETCH(int, absoluteX);
		QFETCH(int, wheel);
		QFETCH(int, messageX);
		vncPointerScreen screen;
		screen.scale = scale;
		screen.tightRequested = tight;
		screen.swapButtons = swap;
		screen.singleMonitor = single;
		screen.width = screen.virtualWidth = 1280;
		screen.height = screen.virtualHeight = 1024;
		vncPointerMessage last;
		last.mask = uint8_t(lastMask);
		last.x = lastX;
		last.y = lastX < 0 ? -1 : 100;
		const auto input = vncMakePointerInput(last, uint8_t(mask), uint16_t(x), uint16_t(100 / scale), screen);
		QCOMPARE(input.flags, flags);
		QCOMPARE(input.x, absoluteX);
		QCOMPARE(input.y, 100 / scale * scale * 65535 / 1023);
		QCOMPARE(input.wheel, wheel);
		QCOMPARE(input.viaMouseEvent, single);
		QCOMPARE(input.message.x, messageX);
		QCOMPARE(int(input.message.mask), mask);
	}

	void responses_data()
	{
		QTest::addColumn<int>("differingByte");
		QTest::newRow("equal") << -1;
		QTest::newRow("first byte differs") << 0;
		QTest::newRow("last byte differs") << 15;
	}

	void responses()
	{
		QFETCH(int, differingByte);
		uint8_t expected[vncChallengeSize];
		QVERIFY(vncRandomChallenge(expected));
		uint8_t received[vncChallengeSize];
		std::memcpy(received, expected, sizeof(received));
		if (differingByte >= 0) {
			received[differingByte] ^= 0x80;
		}
		QCOMPARE(vncResponsesEqual(expected, received), differingByte < 0);
	}

	void challengesDiffer()
	{
		uint8_t first[vncChallengeSize];
		uint8_t second[vncChallengeSize];
		QVERIFY(vncRandomChallenge(first));
		QVERIFY(vncRandomChallenge(second));
		QVERIFY(std::memcmp(first, second, vncChallengeSize) != 0);
	}
};

QTEST_GUILESS_MAIN(IvncViewerRulesTest)
#include "tst_IvncViewerRules.moc"
