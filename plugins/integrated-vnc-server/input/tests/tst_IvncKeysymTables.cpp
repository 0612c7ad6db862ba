// The input side's data and decisions: the key table, the dead-key compositions, the keysym-to-UCS
// ranges with the Unicode code units they type, and what a thread learns about its input desktop.
#include "InputDesktopDecision.h"
#include "KeysymTables.h"

#include <QTest>

class tst_IvncKeysymTables : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void keyTable_data();
	void keyTable();
	void keyTableIsSortedAndComplete();
	void deadKeys_data();
	void deadKeys();
	void unicodeCodeUnits_data();
	void unicodeCodeUnits();
	void inputDesktopState_data();
	void inputDesktopState();
};

void tst_IvncKeysymTables::keyTable_data()
{
	QTest::addColumn<uint>("keysym");
	QTest::addColumn<bool>("found");
	QTest::addColumn<int>("virtualKey");
	QTest::addColumn<bool>("extended");

	QTest::newRow("BackSpace") << 0xFF08u << true << 0x08 << false;
	QTest::newRow("Clear") << 0xFF0Bu << true << 0x0C << false;
	QTest::newRow("Delete is extended") << 0xFFFFu << true << 0x2E << true;
	QTest::newRow("KP_Delete is not") << 0xFF9Fu << true << 0x2E << false;
	QTest::newRow("Home is extended") << 0xFF50u << true << 0x24 << true;
	QTest::newRow("End") << 0xFF57u << true << 0x23 << true;
	QTest::newRow("KP_Home is not") << 0xFF95u << true << 0x24 << false;
	QTest::newRow("KP_End") << 0xFF9Cu << true << 0x23 << false;
	QTest::newRow("Break") << 0xFF6Bu << true << 0x03 << true;
	QTest::newRow("KP_Enter is extended") << 0xFF8Du << true << 0x0D << true;
	QTest::newRow("KP_F4") << 0xFF94u << true << 0x73 << false;
	QTest::newRow("KP_Divide is extended") << 0xFFAFu << true << 0x6F << true;
	QTest::newRow("KP_Decimal") << 0xFFAEu << true << 0x6E << false;
	QTest::newRow("KP_9") << 0xFFB9u << true << 0x69 << false;
	QTest::newRow("F1") << 0xFFBEu << true << 0x70 << false;
	QTest::newRow("F24") << 0xFFD5u << true << 0x87 << false;
	QTest::newRow("Shift_L") << 0xFFE1u << true << 0x10 << false;
	QTest::newRow("Shift_R is the right shift") << 0xFFE2u << true << 0xA1 << false;
	QTest::newRow("Control_R is extended Control") << 0xFFE4u << true << 0x11 << true;
	QTest::newRow("Alt_R") << 0xFFEAu << true << 0xA5 << true;
	QTest::newRow("Super_R") << 0xFFECu << true << 0x5C << false;
	QTest::newRow("Eisu_toggle") << 0xFF30u << true << 0xF0 << false;
	QTest::newRow("Hangul") << 0xFF31u << true << 0x15 << false;
	QTest::newRow("convert") << 0xFF3Eu << true << 0x1C << false;
	QTest::newRow("Caps_Lock is never typed") << 0xFFE5u << false << 0 << false;
	QTest::newRow("Num_Lock") << 0xFF7Fu << false << 0 << false;
	QTest::newRow("Scroll_Lock") << 0xFF14u << false << 0 << false;
	QTest::newRow("Meta_L") << 0xFFE7u << false << 0 << false;
	QTest::newRow("Meta_R") << 0xFFE8u << false << 0 << false;
	QTest::newRow("ISO_Level3_Shift") << 0xFE03u << false << 0 << false;
	QTest::newRow("F25 beyond the table") << 0xFFD6u << false << 0 << false;
	QTest::newRow("a Latin-1 letter") << 0x61u << false << 0 << false;
}

void tst_IvncKeysymTables::keyTable()
{
	QFETCH(uint, keysym);
	QFETCH(bool, found);
	QFETCH(int, virtualKey);
	QFETCH(bool, extended);

	const auto* key = keysyms::findKey(keysym);
	QCOMPARE(key != nullptr, found);
	if (key) {
		QCOMPARE(int(key->virtualKey), virtualKey);
		QCOMPARE(key->extended, extended);
	}
}

void tst_IvncKeysymTables::keyTableIsSortedAndComplete()
{
	// the lookup is a binary search: an entry out of order would be missed
	for (int index = 1; index < keysyms::KeyTableSize; ++index) {
		QVERIFY2(keysyms::keyTable[index - 1].keysym < keysyms::keyTable[index].keysym,
			qPrintable(QString::number(keysyms::keyTable[index].keysym, 16)));
	}
	for (int index = 0; index < keysyms::KeyTableSize; ++index) {
		QCOMPARE(keysyms::findKey(keysyms::keyTable[index].keysym), &keysyms::keyTable[index]);
	}
}

void tst_IvncKeysymTables::deadKeys_data()
{
	QTest::addColumn<uint>("deadKey");
	QTest::addColumn<int>("character");
	QTest::addColumn<int>("composed");

	QTest::newRow("acute e") << 0xFE51u << int('e') << 0xE9;
	QTest::newRow("acute Y") << 0xFE51u << int('Y') << 0xDD;
	QTest::newRow("grave A") << 0xFE50u << int('A') << 0xC0;
	QTest::newRow("grave b composes nothing") << 0xFE50u << int('b') << 0;
	QTest::newRow("grave y composes nothing") << 0xFE50u << int('y') << 0;
	QTest::newRow("circumflex u") << 0xFE52u << int('u') << 0xFB;
	QTest::newRow("tilde n") << 0xFE53u << int('n') << 0xF1;
	QTest::newRow("tilde O") << 0xFE53u << int('O') << 0xD5;
	QTest::newRow("tilde A as its lowercase row") << 0xFE53u << int('A') << 0xC3;
	QTest::newRow("tilde N as its lowercase row") << 0xFE53u << int('N') << 0xD1;
	QTest::newRow("tilde e composes nothing") << 0xFE53u << int('e') << 0;
	QTest::newRow("diaeresis y") << 0xFE57u << int('y') << 0xFF;
	QTest::newRow("cedilla c") << 0xFE5Bu << int('c') << 0xE7;
	QTest::newRow("cedilla C") << 0xFE5Bu << int('C') << 0xC7;
	QTest::newRow("macron composes nothing") << 0xFE54u << int('a') << 0;
	QTest::newRow("last dead key composes nothing") << 0xFE60u << int('a') << 0;
}

void tst_IvncKeysymTables::deadKeys()
{
	QFETCH(uint, deadKey);
	QFETCH(int, character);
	QFETCH(int, composed);

	QVERIFY(keysyms::isDeadKey(deadKey));
	QCOMPARE(int(keysyms::composeDeadKey(deadKey, uint8_t(character))), composed);
}

void tst_IvncKeysymTables::unicodeCodeUnits_data()
{
	QTest::addColumn<uint>("keysym");
	QTest::addColumn<QList<int>>("units");

	QTest::newRow("Unicode keysym alpha") << 0x010003B1u << QList<int>{0x03B1};
	QTest::newRow("Greek_alpha through the range table") << 0x07E1u << QList<int>{0x03B1};
	QTest::newRow("kana_fullstop") << 0x04A1u << QList<int>{0x3002};
	QTest::newRow("Greek_ALPHAaccent") << 0x07A1u << QList<int>{0x0386};
	QTest::newRow("OE") << 0x13BCu << QList<int>{0x0152};
	QTest::newRow("EuroSign") << 0x20ACu << QList<int>{0x20AC};
	QTest::newRow("EcuSign of the currency set") << 0x20A0u << QList<int>{0x20A0};
	QTest::newRow("Hangul_Kiyeog") << 0x0EA1u << QList<int>{0x3131};
	QTest::newRow("topintegral") << 0x08A4u << QList<int>{0x2320};
	QTest::newRow("vertconnector is a hole") << 0x08A6u << QList<int>{};
	QTest::newRow("before the first range") << 0x01A0u << QList<int>{};
	QTest::newRow("between ranges") << 0x0300u << QList<int>{};
	QTest::newRow("after the last range") << 0x20ADu << QList<int>{};
	QTest::newRow("0x7F as itself") << 0x7Fu << QList<int>{0x7F};
	QTest::newRow("0x9F as itself") << 0x9Fu << QList<int>{0x9F};
	QTest::newRow("Caps_Lock never") << 0xFFE5u << QList<int>{};
	QTest::newRow("Unicode keysym beyond the basic plane as a surrogate pair")
		<< 0x0101F600u << QList<int>{0xD83D, 0xDE00};
	QTest::newRow("last code point") << 0x0110FFFFu << QList<int>{0xDBFF, 0xDFFF};
	QTest::newRow("beyond the last code point") << 0x01110000u << QList<int>{};
	QTest::newRow("Unicode keysym of code point 0") << 0x01000000u << QList<int>{};
}

void tst_IvncKeysymTables::unicodeCodeUnits()
{
	QFETCH(uint, keysym);
	QFETCH(QList<int>, units);

	uint16_t typed[2] = {0, 0};
	const int count = keysyms::unicodeCodeUnits(keysym, typed);
	QList<int> actual;
	for (int index = 0; index < count; ++index) {
		actual << typed[index];
	}
	QCOMPARE(actual, units);
}

void tst_IvncKeysymTables::inputDesktopState_data()
{
	QTest::addColumn<bool>("opened");
	QTest::addColumn<uint>("error");
	QTest::addColumn<QString>("threadName");
	QTest::addColumn<QString>("inputName");
	QTest::addColumn<bool>("serviceMode");
	QTest::addColumn<uint>("state");

	const uint accessDenied = 5;
	QTest::newRow("same desktop") << true << 0u << "Default" << "Default" << true << 1u;
	QTest::newRow("same desktop, application mode") << true << 0u << "Default" << "Default" << false << 1u;
	QTest::newRow("secure desktop is the input desktop")
		<< true << 0u << "Default" << "Winlogon" << true << 0u;
	QTest::newRow("secure desktop, application mode") << true << 0u << "Default" << "Winlogon" << false << 2u;
	QTest::newRow("names differing in case are different")
		<< true << 0u << "Default" << "default" << true << 0u;
	QTest::newRow("thread name unreadable") << true << 0u << QString() << "Default" << true << 0u;
	QTest::newRow("input name unreadable") << true << 0u << "Default" << QString() << false << 2u;
	QTest::newRow("busy counts as selected") << false << 170u << QString() << QString() << true << 1u;
	QTest::newRow("logoff counts as selected") << false << 624u << QString() << QString() << true << 1u;
	QTest::newRow("access denied is not selected")
		<< false << accessDenied << QString() << QString() << true << 0u;
	QTest::newRow("busy, application mode") << false << 170u << QString() << QString() << false << 2u;
}

void tst_IvncKeysymTables::inputDesktopState()
{
	QFETCH(bool, opened);
	QFETCH(uint, error);
	QFETCH(QString, threadName);
	QFETCH(QString, inputName);
	QFETCH(bool, serviceMode);
	QFETCH(uint, state);

	const QByteArray thread = threadName.toLatin1();
	const QByteArray input = inputName.toLatin1();
	QCOMPARE(uint(::inputDesktopState(opened, error, threadName.isNull() ? nullptr : thread.constData(),
				 inputName.isNull() ? nullptr : input.constData(), serviceMode)),
		state);
}

QTEST_GUILESS_MAIN(tst_IvncKeysymTables)
#include "tst_IvncKeysymTables.moc"
