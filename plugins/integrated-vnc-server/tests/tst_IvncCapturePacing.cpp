// The capture loop's pacing and the CPU meter it reads, driven by a test clock: interval steps and bounds,
// the fixed interval of MaxCpu2 100, the sleep before a paced pass, the meter's rate limit, first sample,
// five-sample mean and tick wrap; one case on the platform's own process times. Natively and under Wine.
#include "CpuUsageMeter.h"
#include "vncCaptureClock.h"
#include "vncCapturePacing.h"

#include <QTest>

#include <vector>

namespace {

constexpr uint64_t FileTimePerMs = 10000;

// ticks, wall time and process times of the test's choosing
class TestClock : public vncCaptureClock
{
public:
	TestClock() { install(this); }
	~TestClock() override { install(nullptr); }

	uint32_t tickCount() override { return tick; }
	uint64_t systemTime() override { return wall; }
	bool processTimes(uint64_t& kernelOut, uint64_t& userOut) override
	{
		++timeReads;
		kernelOut = kernel;
		userOut = user;
		return timesReadable;
	}
	void sleep(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }

	// wall time passes, of which the process used cpuMs (split between user and kernel)
	void advance(uint32_t wallMs, uint32_t cpuMs)
	{
		tick += wallMs;
		wall += uint64_t(wallMs) * FileTimePerMs;
		user += uint64_t(cpuMs - cpuMs / 2) * FileTimePerMs;
		kernel += uint64_t(cpuMs / 2) * FileTimePerMs;
	}

	uint32_t tick = 1000;
	uint64_t wall = 133'000'000'000'000'000ULL;
	uint64_t kernel = 0;
	uint64_t user = 0;
	bool timesReadable = true;
	int timeReads = 0;
	std::vector<uint32_t> sleeps;
};

} // namespace

class tst_IvncCapturePacing : public QObject
{
	Q_OBJECT

private slots:
	void init() { CpuUsageMeter::ResetSamples(); }

	void intervalFollowsCpu_data()
	{
		QTest::addColumn<uint32_t>("interval");
		QTest::addColumn<int>("difference");
		QTest::addColumn<uint32_t>("expected");

		QTest::newRow("40 over grows by 20") << 33u << 40 << 53u;
		QTest::newRow("12 over grows by half") << 33u << 12 << 39u;
		QTest::newRow("11 over grows by 5") << 33u << 11 << 38u;
		QTest::newRow("8 over grows by 5") << 33u << 8 << 38u;
		QTest::newRow("on the setting shrinks by 5") << 60u << 0 << 55u;
		QTest::newRow("10 under shrinks by 5") << 100u << -10 << 95u;
		QTest::newRow("23 under shrinks by 5") << 100u << -23 << 95u;
		QTest::newRow("24 under shrinks by 6") << 100u << -24 << 94u;
		QTest::newRow("30 under shrinks by 7") << 100u << -30 << 93u;
		QTest::newRow("100 under shrinks by 25") << 500u << -100 << 475u;
		QTest::newRow("shrinking below the floor stops at 33") << 38u << -30 << 33u;
		QTest::newRow("shrinking to the floor exactly stops at 33") << 40u << -30 << 33u;
		QTest::newRow("at the floor stays there") << 33u << -50 << 33u;
		QTest::newRow("growing past the cap stops at 500") << 490u << 40 << 500u;
		QTest::newRow("far over stops at 500") << 33u << 2000 << 500u;
		QTest::newRow("an interval below the floor is raised") << 25u << 8 << 33u;
	}

	void intervalFollowsCpu()
	{
		QFETCH(uint32_t, interval);
		QFETCH(int, difference);
		QFETCH(uint32_t, expected);

		vncCapturePacing pacing;
		pacing.captureInterval = interval;
		pacing.ApplyDifference(difference);
		QCOMPARE(pacing.captureInterval, expected);
	}

	// the meter is read on poll counts 0, 5 and 10 only; MaxCpu2 100 fixes 25 ms without reading it
	void adjustReadsTheMeter_data()
	{
		QTest::addColumn<int>("maxCpu2");
		QTest::addColumn<uint32_t>("pollCount");
		QTest::addColumn<uint32_t>("expected");
		QTest::addColumn<bool>("meterRead");

		// the meter measures 80 % after its baseline
		QTest::newRow("poll 0, 40 over") << 40 << 0u << 140u << true;
		QTest::newRow("poll 5, 8 over") << 72 << 5u << 125u << true;
		QTest::newRow("poll 10, 30 under") << 110 << 10u << 113u << true;
		QTest::newRow("poll 3 keeps the interval") << 40 << 3u << 120u << false;
		QTest::newRow("poll 11 keeps the interval") << 40 << 11u << 120u << false;
		QTest::newRow("MaxCpu2 100 gives 25 ms") << 100 << 0u << 25u << false;
		QTest::newRow("MaxCpu2 100 on any pass") << 100 << 7u << 25u << false;
	}

	void adjustReadsTheMeter()
	{
		QFETCH(int, maxCpu2);
		QFETCH(uint32_t, pollCount);
		QFETCH(uint32_t, expected);
		QFETCH(bool, meterRead);

		TestClock clock;
		CpuUsageMeter meter;
		clock.advance(201, 0);
		QCOMPARE(meter.GetUsage(), 0);
		clock.advance(250, 200);
		const int readsBefore = clock.timeReads;

		vncCapturePacing pacing;
		pacing.captureInterval = 120;
		pacing.Adjust(maxCpu2, pollCount, meter);
		QCOMPARE(pacing.captureInterval, expected);
		QCOMPARE(clock.timeReads > readsBefore, meterRead);
		QCOMPARE(pacing.lastCpuUsage, int16_t(meterRead ? 80 : 0));
	}

	void delayKeepsTheInterval_data()
	{
		QTest::addColumn<uint32_t>("lastPass");
		QTest::addColumn<uint32_t>("pass");
		QTest::addColumn<uint32_t>("interval");
		QTest::addColumn<uint32_t>("delay");

		QTest::newRow("10 ms after the last") << 1000u << 1010u << 33u << 23u;
		QTest::newRow("on the interval") << 1000u << 1033u << 33u << 0u;
		QTest::newRow("later than the interval") << 1000u << 1400u << 33u << 0u;
		QTest::newRow("same tick") << 1000u << 1000u << 500u << 500u;
		QTest::newRow("tick wrapped 20 ms later") << 0xFFFFFFF0u << 4u << 33u << 13u;
	}

	void delayKeepsTheInterval()
	{
		QFETCH(uint32_t, lastPass);
		QFETCH(uint32_t, pass);
		QFETCH(uint32_t, interval);
		QFETCH(uint32_t, delay);

		vncCapturePacing pacing;
		pacing.captureInterval = interval;
		pacing.CaptureStarted(lastPass);
		QCOMPARE(pacing.DelayBefore(pass), delay);
	}

	// wall and CPU milliseconds per step; 0 wall is a call on the same tick
	void meterAverages_data()
	{
		QTest::addColumn<std::vector<uint32_t>>("wall");
		QTest::addColumn<std::vector<uint32_t>>("cpu");
		QTest::addColumn<std::vector<int>>("expected");

		QTest::newRow("within 200 ms of the constructor")
			<< std::vector<uint32_t>{100, 100} << std::vector<uint32_t>{100, 100} << std::vector<int>{0, 0};
		QTest::newRow("first sample records baselines")
			<< std::vector<uint32_t>{201, 250} << std::vector<uint32_t>{150, 125} << std::vector<int>{0, 50};
		QTest::newRow("125 ms of 250 is 50")
			<< std::vector<uint32_t>{201, 250} << std::vector<uint32_t>{0, 125} << std::vector<int>{0, 50};
		QTest::newRow("two processors busy is 200")
			<< std::vector<uint32_t>{201, 300} << std::vector<uint32_t>{0, 600} << std::vector<int>{0, 200};
		QTest::newRow("mean of three samples")
			<< std::vector<uint32_t>{201, 1000, 1000, 1000} << std::vector<uint32_t>{0, 100, 200, 300}
			<< std::vector<int>{0, 10, 15, 20};
		QTest::newRow("mean of the last five")
			<< std::vector<uint32_t>{201, 1000, 1000, 1000, 1000, 1000, 1000}
			<< std::vector<uint32_t>{0, 100, 200, 300, 400, 500, 600} << std::vector<int>{0, 10, 15, 20, 25, 30, 40};
		QTest::newRow("calls within 200 ms keep the value")
			<< std::vector<uint32_t>{201, 250, 100, 100} << std::vector<uint32_t>{0, 125, 100, 0}
			<< std::vector<int>{0, 50, 50, 50};
		QTest::newRow("the held-back time counts in the next sample")
			<< std::vector<uint32_t>{201, 250, 150, 150} << std::vector<uint32_t>{0, 125, 60, 0}
			<< std::vector<int>{0, 50, 50, 35};
	}

	void meterAverages()
	{
		QFETCH(std::vector<uint32_t>, wall);
		QFETCH(std::vector<uint32_t>, cpu);
		QFETCH(std::vector<int>, expected);

		TestClock clock;
		CpuUsageMeter meter;
		for (size_t i = 0; i < wall.size(); ++i) {
			clock.advance(wall[i], cpu[i]);
			QCOMPARE(meter.GetUsage(), expected[i]);
		}
	}

	void meterSamplesAcrossTickWrap()
	{
		TestClock clock;
		clock.tick = 0xFFFFFF00u;
		CpuUsageMeter meter;
		clock.advance(201, 0);
		QCOMPARE(meter.GetUsage(), 0);
		// the tick wraps between the two samples
		clock.advance(400, 100);
		QVERIFY(clock.tick < 0x1000u);
		QCOMPARE(meter.GetUsage(), 25);
		clock.advance(100, 0);
		QCOMPARE(meter.GetUsage(), 25);
	}

	void meterKeepsStateWithoutProgress()
	{
		TestClock clock;
		CpuUsageMeter meter;
		clock.advance(201, 0);
		QCOMPARE(meter.GetUsage(), 0);
		clock.advance(250, 125);
		QCOMPARE(meter.GetUsage(), 50);

		// a wall clock that did not move measures nothing and keeps the baselines
		clock.tick += 300;
		clock.user += 500 * FileTimePerMs;
		QCOMPARE(meter.GetUsage(), 50);
		// unreadable process times keep the value and the baselines too
		clock.timesReadable = false;
		clock.advance(300, 0);
		QCOMPARE(meter.GetUsage(), 50);
		// the next sample measures from the kept baselines: 500 ms of processor time over 800 ms of wall
		clock.timesReadable = true;
		clock.advance(500, 0);
		QCOMPARE(meter.GetUsage(), (50 + 500 * 100 / 800) / 2);
	}

	// a meter made later continues from the process's samples instead of recording baselines again
	void laterMeterContinues()
	{
		TestClock clock;
		{
			CpuUsageMeter first;
			clock.advance(201, 0);
			QCOMPARE(first.GetUsage(), 0);
			clock.advance(250, 125);
			QCOMPARE(first.GetUsage(), 50);
		}
		CpuUsageMeter second;
		clock.advance(100, 0);
		QCOMPARE(second.GetUsage(), 50);
		clock.advance(200, 100);
		QCOMPARE(second.GetUsage(), (50 + 100 * 100 / 300) / 2);
	}

	// the platform's own clock: spent processor time shows as a percentage above 0
	void meterOnTheProcessTimes()
	{
		auto& clock = vncCaptureClock::current();
		CpuUsageMeter meter;
		const uint32_t start = clock.tickCount();
		while (clock.tickCount() - start <= CpuUsageMeter::SampleIntervalMs) {
			clock.sleep(10);
		}
		QCOMPARE(meter.GetUsage(), 0);

		uint64_t kernelStart = 0, userStart = 0, kernel = 0, user = 0;
		QVERIFY(clock.processTimes(kernelStart, userStart));
		const uint32_t spinStart = clock.tickCount();
		volatile uint64_t work = 0;
		// at least 100 ms of processor time within at most 5 s of wall time measures 2 % or more
		do {
			for (int i = 0; i < 100000; ++i) {
				work = work + uint64_t(i);
			}
			QVERIFY(clock.processTimes(kernel, user));
		} while ((kernel + user) - (kernelStart + userStart) < 100 * FileTimePerMs
			&& clock.tickCount() - spinStart < 4000);
		if ((kernel + user) - (kernelStart + userStart) < 100 * FileTimePerMs) {
			QSKIP("the machine gave this process less than 100 ms of processor time in 4 s");
		}
		while (clock.tickCount() - spinStart <= CpuUsageMeter::SampleIntervalMs) {
			clock.sleep(10);
		}
		const int usage = meter.GetUsage();
		QVERIFY2(usage >= 2 && usage <= 100 * 64, qPrintable(QString::number(usage)));
	}
};

QTEST_APPLESS_MAIN(tst_IvncCapturePacing)
#include "tst_IvncCapturePacing.moc"
