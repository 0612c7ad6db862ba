// The capture engines where Wine lets them be driven: the frame interval they hand on, the driver file
// they map, the mirror device's registry key, the measured size of a mapped view, and both engines'
// start without the duplication library or the mirror driver (both outside this system, absent here).
#include "DeskDupEngine.h"
#include "ProgramDirectory.h"
#include "VideoDriver.h"

#include <QTest>

using FileFacts = VideoDriver::FileFacts;
Q_DECLARE_METATYPE(FileFacts)

class tst_IvncCaptureEngines : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void frameInterval_data()
	{
		QTest::addColumn<int>("frameRate");
		QTest::addColumn<int>("intervalMs");
		QTest::newRow("default 25") << 25 << 40;
		QTest::newRow("0 is taken as 25, never divided by") << 0 << 40;
		QTest::newRow("negative is taken as 25") << -3 << 40;
		QTest::newRow("1 per second") << 1 << 1000;
		QTest::newRow("60 truncates") << 60 << 16;
		QTest::newRow("above 1000 gives 0") << 2000 << 0;
	}

	void frameInterval()
	{
		QFETCH(int, frameRate);
		QFETCH(int, intervalMs);
		QCOMPARE(ScreenCapture::frameIntervalMs(frameRate), intervalMs);
	}

	void sharedFile_data()
	{
		QTest::addColumn<FileFacts>("file0");
		QTest::addColumn<FileFacts>("file1");
		QTest::addColumn<int>("chosen");

		constexpr uint64_t size = 56004 + 1024 * 768 * 4;
		const FileFacts missing;
		QTest::newRow("both right, 1 newer") << FileFacts{true, size, 10} << FileFacts{true, size, 20} << 1;
		QTest::newRow("both right, 0 newer") << FileFacts{true, size, 30} << FileFacts{true, size, 20} << 0;
		QTest::newRow("both right, same time: video0") << FileFacts{true, size, 20} << FileFacts{true, size, 20} << 0;
		QTest::newRow("only 1 right, whatever its time") << FileFacts{true, size - 1, 90} << FileFacts{true, size, 10} << 1;
		QTest::newRow("only 0 right") << FileFacts{true, size, 10} << FileFacts{true, 4096, 90} << 0;
		QTest::newRow("neither right") << FileFacts{true, 4096, 10} << FileFacts{true, size + 1, 20} << -1;
		QTest::newRow("none opened") << missing << missing << -1;
		QTest::newRow("only 0 opened, right size") << FileFacts{true, size, 1} << missing << 0;
		// one opened file is measured too: the capture loop would read past the end of a short one
		QTest::newRow("only 0 opened, short") << FileFacts{true, 56004, 1} << missing << -1;
		QTest::newRow("only 1 opened, empty") << missing << FileFacts{true, 0, 1} << -1;
	}

	void sharedFile()
	{
		QFETCH(FileFacts, file0);
		QFETCH(FileFacts, file1);
		QFETCH(int, chosen);
		QCOMPARE(VideoDriver::chooseSharedFile(file0, file1, 56004 + 1024 * 768 * 4), chosen);
	}

	void deviceSubkey_data()
	{
		QTest::addColumn<QByteArray>("deviceKey");
		QTest::addColumn<QByteArray>("subkey");
		QTest::newRow("device key") << QByteArray("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\mv2\\Device0")
									<< QByteArray("DEVICE0");
		QTest::newRow("second device, lower case") << QByteArray("\\registry\\machine\\services\\mv2\\device1")
												   << QByteArray("DEVICE1");
		QTest::newRow("no device part") << QByteArray("\\Registry\\Machine\\Services\\mv2") << QByteArray("DEVICE0");
		QTest::newRow("empty") << QByteArray() << QByteArray("DEVICE0");
	}

	void deviceSubkey()
	{
		QFETCH(QByteArray, deviceKey);
		QFETCH(QByteArray, subkey);
		QCOMPARE(QByteArray::fromStdString(VideoDriver::deviceSubkey(deviceKey.constData())), subkey);
	}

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

	void libraryPath()
	{
		QCOMPARE(QByteArray::fromStdString(DeskDupEngine::libraryPath("C:\\talvo")), QByteArray("C:\\talvo\\ddengine64.dll"));
		// the loader's path buffer holds 260 characters: a longer path is not tried
		QVERIFY(DeskDupEngine::libraryPath(std::string(250, 'a').c_str()).empty());
	}
};

QTEST_GUILESS_MAIN(tst_IvncCaptureEngines)
#include "tst_IvncCaptureEngines.moc"
