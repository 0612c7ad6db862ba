// The capture engines where Wine lets them be driven: the measured size of a mapped view, and both
// engines' start without the duplication library or the mirror driver (both outside this system, absent
// here).
#include "DeskDupEngine.h"
#include "ProgramDirectory.h"
#include "VideoDriver.h"

#include <QTest>

class tst_IvncCaptureEngines : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	// the engine measures what it maps: a view is as long as its mapping, in whole pages
	void viewSize_data()
	{
		QTest::addColumn<int>("mappingSize");
		QTest::addColumn<bool>("holdsChangeBuffer");
		QTest::newRow("one page") << 4096 << false;
		QTest::newRow("thirteen pages, below the change buffer") << 53248 << false;
		QTest::newRow("the change buffer") << int(ScreenCapture::ChangeBufferSize) << true;
		QTest::newRow("a framebuffer") << 1024 * 768 * 4 << true;
	}

	void viewSize()
	{
		QFETCH(int, mappingSize);
		QFETCH(bool, holdsChangeBuffer);
		HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(mappingSize), nullptr);
		QVERIFY(mapping != nullptr);
		void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
		QVERIFY(view != nullptr);
		const uint64_t measured = ScreenCapture::viewSize(view);
		UnmapViewOfFile(view);
		CloseHandle(mapping);
		QVERIFY2(measured >= uint64_t(mappingSize) && measured < uint64_t(mappingSize) + 4096,
			qPrintable(QString::number(measured)));
		QCOMPARE(measured >= ScreenCapture::ChangeBufferSize, holdsChangeBuffer);
		QCOMPARE(ScreenCapture::viewSize(nullptr), uint64_t(0));
	}

	// without the library the duplication engine is not usable: its start only sets the counter
	void duplicationWithoutLibrary()
	{
		setProgramDirectory(qPrintable(QCoreApplication::applicationFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'))));
		DeskDupEngine engine;
		QVERIFY(!engine.usable());
		engine.lastCounter = 7;
		engine.videoDriver_start(0, 0, 640, 480, false, 0);
		QCOMPARE(engine.lastCounter, 1u);
		QVERIFY(!engine.running());
		QVERIFY(engine.framebuffer() == nullptr);
		QVERIFY(engine.screenEvent() == nullptr);
		QVERIFY(engine.cursorEvent() == nullptr);
		QVERIFY(!engine.lockFramebuffer());
	}

	// Wine has no mirror device: nothing is attached, the engine never runs, and the check says so
	void mirrorDriverAbsent()
	{
		VideoDriver engine;
		engine.videoDriver_start(0, 0, 640, 480, false, 25);
		QCOMPARE(engine.lastCounter, 1u);
		QVERIFY(!engine.running());
		QVERIFY(engine.framebuffer() == nullptr);
		if (ScreenCapture::detectOsKind() == ScreenCapture::OsWin8) {
			QVERIFY(CheckMirrorDriver(false));
		} else {
			QVERIFY(!CheckMirrorDriver(false));
		}
	}
};

QTEST_GUILESS_MAIN(tst_IvncCaptureEngines)
#include "tst_IvncCaptureEngines.moc"
