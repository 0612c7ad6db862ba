// The capture engines' decisions without a system call, as tables: the frame interval handed to the
// duplication library (never a division by 0), the library's path, which mirror driver file is mapped
// (a file of the wrong size never), the driver's registry subkey and the framebuffer size to measure.
#include "CaptureEngineDecisions.h"

#include <QTest>

using CaptureEngineDecisions::FileFacts;
Q_DECLARE_METATYPE(FileFacts)

class tst_IvncEngineDecisions : public QObject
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
		QCOMPARE(CaptureEngineDecisions::frameIntervalMs(frameRate), intervalMs);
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
		QCOMPARE(CaptureEngineDecisions::chooseSharedFile(file0, file1, 56004 + 1024 * 768 * 4), chosen);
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
		QCOMPARE(QByteArray::fromStdString(CaptureEngineDecisions::deviceSubkey(deviceKey.toStdString())), subkey);
	}

	void libraryPath()
	{
		QCOMPARE(QByteArray::fromStdString(CaptureEngineDecisions::libraryPath("C:\\talvo", "ddengine64.dll")), QByteArray("C:\\talvo\\ddengine64.dll"));
		// the loader's path buffer holds 260 characters: a longer path is not tried
		QVERIFY(CaptureEngineDecisions::libraryPath(std::string(250, 'a'), "ddengine64.dll").empty());
	}

	void framebufferBytes_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("height");
		QTest::addColumn<int>("bits");
		QTest::addColumn<qulonglong>("bytes");
		QTest::newRow("1920x1080 at 32 bits") << 1920 << 1080 << 32 << qulonglong(8294400);
		QTest::newRow("16 bits") << 1024 << 768 << 16 << qulonglong(1572864);
		QTest::newRow("palette") << 640 << 480 << 8 << qulonglong(307200);
		// 64-bit: a large virtual screen does not wrap
		QTest::newRow("32768 x 32768 at 32 bits") << 32768 << 32768 << 32 << qulonglong(4294967296ull);
		QTest::newRow("empty") << 0 << 1080 << 32 << qulonglong(0);
		QTest::newRow("negative") << -5 << 1080 << 32 << qulonglong(0);
	}

	void framebufferBytes()
	{
		QFETCH(int, width);
		QFETCH(int, height);
		QFETCH(int, bits);
		QFETCH(qulonglong, bytes);
		QCOMPARE(qulonglong(CaptureEngineDecisions::framebufferBytes(width, height, bits)), bytes);
	}

	void sharedFileSize()
	{
		QCOMPARE(CaptureEngineDecisions::ChangeBufferSize, uint64_t(56004));
		QCOMPARE(CaptureEngineDecisions::sharedFileSize(1024, 768, 32), uint64_t(56004 + 1024 * 768 * 4));
		QCOMPARE(CaptureEngineDecisions::sharedFileSize(65535, 65535, 32), uint64_t(56004) + uint64_t(65535) * 65535 * 4);
	}
};

QTEST_APPLESS_MAIN(tst_IvncEngineDecisions)
#include "tst_IvncEngineDecisions.moc"
