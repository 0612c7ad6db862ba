// The mouse simulator under Wine with the cursor images of this test program: which slot each simulator
// claims and frees, the seventh that gets none, and a screen grab that shows the cursor where it was
// repainted and no longer where it was before.
#include "MouseSimulator.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr COLORREF FirstCursorColour = RGB(255, 0, 0);
constexpr int GrabBoundMs = 20000;
constexpr int GrabPollMs = 20;
// inside the cursor's square, away from its edge
constexpr int InsideSquare = 5;

HINSTANCE module()
{
	return GetModuleHandleA(nullptr);
}

HCURSOR viewerCursor(int slot)
{
	return LoadCursorA(module(), MAKEINTRESOURCEA(MouseSimulator::FirstCursorId + slot - 1));
}

COLORREF screenPixel(int x, int y)
{
	HDC screen = GetDC(nullptr);
	const COLORREF colour = GetPixel(screen, x, y);
	ReleaseDC(nullptr, screen);
	return colour;
}

bool waitForPixel(int x, int y, bool wanted)
{
	for (int waited = 0; waited < GrabBoundMs; waited += GrabPollMs) {
		if ((screenPixel(x, y) == FirstCursorColour) == wanted) {
			return true;
		}
		Sleep(GrabPollMs);
	}
	return false;
}

} // namespace

class tst_IvncMouseSimulatorOnWindows : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void cursorsAreResources();
	void slotsAreClaimedAndFreed();
	void stopFreesOnlyItsOwnSlot();
	void seventhSimulatorDrawsNothing();
	void screenShowsCursorAtRepaintedPosition();
};

void tst_IvncMouseSimulatorOnWindows::cursorsAreResources()
{
	for (int slot = 1; slot <= MouseSimulator::CursorSlots; ++slot) {
		QVERIFY2(viewerCursor(slot), qPrintable(QString::number(slot)));
	}
	QVERIFY(LoadCursorA(module(), MAKEINTRESOURCEA(MouseSimulator::EraseCursorId)));
}

void tst_IvncMouseSimulatorOnWindows::slotsAreClaimedAndFreed()
{
	MouseSimulator first;
	MouseSimulator second;
	first.Start(module());
	second.Start(module());
	QCOMPARE(first.slot(), 1);
	QCOMPARE(second.slot(), 2);
	QCOMPARE(first.cursor(), viewerCursor(1));
	QCOMPARE(second.cursor(), viewerCursor(2));
	QVERIFY(first.window());
	QVERIFY(second.window());

	first.Stop();
	QCOMPARE(first.window(), HWND(nullptr));
	MouseSimulator third;
	third.Start(module());
	QCOMPARE(third.slot(), 1);
	QCOMPARE(third.cursor(), viewerCursor(1));
}

void tst_IvncMouseSimulatorOnWindows::stopFreesOnlyItsOwnSlot()
{
	MouseSimulator first;
	MouseSimulator second;
	first.Start(module());
	second.Start(module());
	second.Stop();
	second.Stop();
	MouseSimulator third;
	third.Start(module());
	// the first still holds slot 1: the stopped second's slot is the free one
	QCOMPARE(third.slot(), 2);
	MouseSimulator fourth;
	fourth.Start(module());
	QCOMPARE(fourth.slot(), 3);
}

void tst_IvncMouseSimulatorOnWindows::seventhSimulatorDrawsNothing()
{
	std::vector<std::unique_ptr<MouseSimulator>> simulators;
	for (int index = 0; index < MouseSimulator::CursorSlots + 1; ++index) {
		simulators.push_back(std::make_unique<MouseSimulator>());
		simulators.back()->Start(module());
	}
	QCOMPARE(simulators[5]->slot(), 6);
	QCOMPARE(simulators[6]->slot(), 0);
	QCOMPARE(simulators[6]->cursor(), HCURSOR(nullptr));
	QVERIFY(simulators[6]->window());
	// a simulator without a slot frees none when it stops
	simulators[6]->Stop();
	MouseSimulator late;
	late.Start(module());
	QCOMPARE(late.slot(), 0);
}

void tst_IvncMouseSimulatorOnWindows::screenShowsCursorAtRepaintedPosition()
{
	MouseSimulator simulator;
	simulator.Start(module());
	QCOMPARE(simulator.slot(), 1);

	QVERIFY(waitForPixel(200 + InsideSquare, 150 + InsideSquare, false));
	simulator.Repaint(200, 150);
	QVERIFY2(waitForPixel(200 + InsideSquare, 150 + InsideSquare, true), "the cursor was not drawn");
	simulator.Repaint(400, 300);
	QVERIFY2(waitForPixel(400 + InsideSquare, 300 + InsideSquare, true), "the cursor did not move");
	QVERIFY2(waitForPixel(200 + InsideSquare, 150 + InsideSquare, false), "the old cursor stayed");
	simulator.Stop();
	QVERIFY2(waitForPixel(400 + InsideSquare, 300 + InsideSquare, false), "the cursor stayed after the stop");
}

QTEST_GUILESS_MAIN(tst_IvncMouseSimulatorOnWindows)
#include "tst_IvncMouseSimulatorOnWindows.moc"
