// Logon key pairs come from the background without blocking the caller, each handed out once.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include "LogonKeyPool.h"

namespace {

constexpr int TestKeyBits = 1024;
constexpr int WaitTimeout = 30000;
// takes minutes to make: it is abandoned long before
constexpr int HugeKeyBits = 16384;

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

	// A server shutting down must not wait for the key it was making.
	void abandonedGenerationEnds()
	{
		std::atomic_bool abandoned{false};
		std::atomic_bool started{false};
		auto key = std::make_shared<Crypto::PrivateKey>();
		std::unique_ptr<QThread> generator(QThread::create([&abandoned, &started, key]() {
			started = true;
			*key = Crypto::PrivateKey::generate(HugeKeyBits, &abandoned);
		}));
		generator->start();
		QTRY_VERIFY_WITH_TIMEOUT(started, WaitTimeout);

		abandoned = true;
		const auto ended = generator->wait(WaitTimeout);
		if (ended == false)
		{
			// the generator still uses the flags: the process must end before they go
			qFatal("an abandoned key generation went on");
		}
		QVERIFY(key->isNull());
	}
};

QTEST_GUILESS_MAIN(tst_LogonKeyPool)
#include "tst_LogonKeyPool.moc"
