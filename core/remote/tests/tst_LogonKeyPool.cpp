// Logon key pairs come from the background without blocking the caller, each handed out once.
#include <QSignalSpy>
#include <QTest>

#include "LogonKeyPool.h"

namespace {

constexpr int TestKeyBits = 1024;
constexpr int WaitTimeout = 30000;

}


class tst_LogonKeyPool : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void keysAreReadyLaterAndUsedOnce_data()
	{
		QTest::addColumn<int>("poolSize");

		QTest::newRow("one key") << 1;
		QTest::newRow("three keys") << 3;
	}

	void keysAreReadyLaterAndUsedOnce()
	{
		QFETCH(int, poolSize);

		LogonKeyPool pool(TestKeyBits, poolSize);
		QSignalSpy available(&pool, &LogonKeyPool::keyAvailable);

		// nothing is waited for: the first key cannot be there before the event loop ran
		QVERIFY(pool.takeKey().isNull());

		QTRY_COMPARE_WITH_TIMEOUT(pool.availableKeys(), poolSize, WaitTimeout);
		QCOMPARE(available.count(), poolSize);

		QStringList seen;
		for (int i = 0; i < poolSize + 2; ++i)
		{
			QTRY_VERIFY_WITH_TIMEOUT(pool.availableKeys() > 0, WaitTimeout);
			const auto key = pool.takeKey();
			QVERIFY(key.isNull() == false);
			QCOMPARE(key.bitSize(), TestKeyBits);
			QVERIFY(key.canDecrypt());

			const auto pem = key.toPublicKey().toPEM();
			QVERIFY(seen.contains(pem) == false);
			seen.append(pem);
			QVERIFY(pool.availableKeys() < poolSize);
		}

		QTRY_COMPARE_WITH_TIMEOUT(pool.availableKeys(), poolSize, WaitTimeout);
	}

	void destroyedWhileGenerating()
	{
		auto* pool = new LogonKeyPool(TestKeyBits, 2);
		QVERIFY(pool->takeKey().isNull());
		delete pool;
	}
};

QTEST_GUILESS_MAIN(tst_LogonKeyPool)
#include "tst_LogonKeyPool.moc"
