// A Qt Test whose one test crashes: under Wine it has to end as a failure, without a crash dialog, and
// with what it wrote before the crash shown.
#include <QTest>

class CrashFixture : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void crashes()
	{
		qInfo("about to crash");
		volatile int* nowhere = nullptr;
		*nowhere = 1;
	}
};

QTEST_GUILESS_MAIN(CrashFixture)
#include "crash-fixture.moc"
