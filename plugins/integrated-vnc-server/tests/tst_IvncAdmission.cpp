// The integrated VNC server's admission bookkeeping: the failed-logon blacklist with its hold periods,
// blocking and unblocking on a test clock; the client table's ids and lists; the program directory cut
// from the module path. Natively and under Wine.
#include "FailedLogonBlacklist.h"
#include "IvncTestSystem.h"
#include "ProgramDirectory.h"
#include "vncClientTable.h"

#include <QTest>

namespace {

const char* const Peer = "10.1.2.3";

using Table = vncClientTable<int>;

} // namespace

class IvncAdmissionTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void holdPeriods_data()
	{
		QTest::addColumn<int>("failures");
		QTest::addColumn<int>("count");
		QTest::addColumn<int>("hold");
		QTest::addColumn<bool>("blocked");
		QTest::newRow("1st: held 10 s") << 1 << 0 << 10 << false;
		QTest::newRow("2nd: held 0 s") << 2 << 1 << 0 << false;
		QTest::newRow("3rd: 10 s") << 3 << 2 << 10 << false;
		QTest::newRow("10th: 80 s") << 10 << 9 << 80 << false;
		QTest::newRow("51st: 490 s, not yet blocked") << 51 << 50 << 490 << false;
		QTest::newRow("52nd: 500 s, blocked with count 51") << 52 << 51 << 500 << true;
		QTest::newRow("a blocked entry counts no more") << 60 << 51 << 500 << true;
	}

	void holdPeriods()
	{
		QFETCH(int, failures);
		QFETCH(int, count);
		QFETCH(int, hold);
		QFETCH(bool, blocked);
		IvncTestSystem system;
		IvncLogRecorder recorder;
		FailedLogonBlacklist blacklist;
		for (int failure = 0; failure < failures; ++failure) {
			blacklist.recordFailedLogon(Peer);
		}
		const auto entry = blacklist.entry(Peer);
		QVERIFY(entry.has_value());
		QCOMPARE(int(entry->failureCount), count);
		QCOMPARE(entry->referenceTime - system.seconds, int64_t(hold));
		QCOMPARE(entry->blocked, blocked);
		QCOMPARE(recorder.contains(QStringLiteral("10.1.2.3 Blacklisten failed passwords 51 \n")), blocked);
		QCOMPARE(blacklist.verifyHost(Peer), blocked ? aqrReject : aqrAccept);
		QCOMPARE(recorder.contains(QStringLiteral("client 10.1.2.3 rejected due to blacklist entry\n")), blocked);
		// nobody else is held back
		QCOMPARE(blacklist.verifyHost("10.1.2.4"), aqrAccept);
	}

	void blockedUntilItsTimeHasPassed()
	{
		IvncTestSystem system;
		FailedLogonBlacklist blacklist;
		const auto start = system.seconds;
		for (int failure = 0; failure < 52; ++failure) {
			blacklist.recordFailedLogon(Peer);
		}
		// refused until strictly later than the hold
		system.seconds = start + 500;
		QCOMPARE(blacklist.verifyHost(Peer), aqrReject);
		system.seconds = start + 501;
		QCOMPARE(blacklist.verifyHost(Peer), aqrAccept);
		auto entry = blacklist.entry(Peer);
		QVERIFY(entry.has_value());
		QCOMPARE(entry->blocked, false);
		QCOMPARE(entry->failureCount, 51u);
		QCOMPARE(entry->referenceTime, start + 511);
		// one more failure blocks it again, for 10 s times the old count
		blacklist.recordFailedLogon(Peer);
		entry = blacklist.entry(Peer);
		QCOMPARE(entry->blocked, true);
		QCOMPARE(entry->failureCount, 52u);
		QCOMPARE(entry->referenceTime, start + 501 + 510);
		QCOMPARE(blacklist.verifyHost(Peer), aqrReject);
	}

	void unblockedEntryGoesWhenItsTimeHasPassed()
	{
		IvncTestSystem system;
		FailedLogonBlacklist blacklist;
		blacklist.recordFailedLogon(Peer);
		blacklist.recordFailedLogon("10.9.9.9");
		system.seconds += 10;
		QCOMPARE(blacklist.verifyHost("10.9.9.9"), aqrAccept);
		QCOMPARE(blacklist.size(), size_t(2));
		system.seconds += 1;
		// the walk drops every passed entry, not only the asked address's
		QCOMPARE(blacklist.verifyHost("10.9.9.9"), aqrAccept);
		QCOMPARE(blacklist.size(), size_t(0));
		// so the count starts again
		blacklist.recordFailedLogon(Peer);
		QCOMPARE(blacklist.entry(Peer)->failureCount, 0u);
	}

	void addresses_data()
	{
		QTest::addColumn<QString>("recorded");
		QTest::addColumn<QString>("asked");
		QTest::addColumn<bool>("refused");
		QTest::addColumn<int>("entries");
		QTest::newRow("same address") << QStringLiteral("10.1.2.3") << QStringLiteral("10.1.2.3") << true << 1;
		QTest::newRow("case ignored") << QStringLiteral("HOST.Example") << QStringLiteral("host.example") << true << 1;
		QTest::newRow("a longer name is another") << QStringLiteral("host") << QStringLiteral("host2") << false << 1;
		QTest::newRow("a shorter name is another") << QStringLiteral("host2") << QStringLiteral("host") << false << 1;
		QTest::newRow("127.0.0.1 never recorded") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1") << false << 0;
	}

	void addresses()
	{
		QFETCH(QString, recorded);
		QFETCH(QString, asked);
		QFETCH(bool, refused);
		QFETCH(int, entries);
		IvncTestSystem system;
		FailedLogonBlacklist blacklist;
		const auto address = recorded.toLatin1();
		for (int failure = 0; failure < 100; ++failure) {
			blacklist.recordFailedLogon(address.constData());
		}
		QCOMPARE(int(blacklist.size()), entries);
		QCOMPARE(blacklist.verifyHost(asked.toLatin1().constData()), refused ? aqrReject : aqrAccept);
		// forgetting ignores case as well
		blacklist.forgetFailedLogons(recorded.toUpper().toLatin1().constData());
		QCOMPARE(blacklist.size(), size_t(0));
		QCOMPARE(blacklist.verifyHost(asked.toLatin1().constData()), aqrAccept);
	}

	void nullAddressRefused()
	{
		IvncTestSystem system;
		IvncLogRecorder recorder;
		FailedLogonBlacklist blacklist;
		blacklist.recordFailedLogon(Peer);
		blacklist.recordFailedLogon(nullptr);
		blacklist.forgetFailedLogons(nullptr);
		QCOMPARE(blacklist.verifyHost(nullptr), aqrReject);
		QVERIFY(recorder.contains(QStringLiteral("verify failed - null hostname\n")));
		QCOMPARE(blacklist.size(), size_t(1));
		QCOMPARE(blacklist.entry(Peer)->failureCount, 0u);
	}

	// "+N" adds client N under the free id, "-N" removes id N, "aN" authorises id N; the expected text
	// is the next free id, then the unauthorised and the authorised ids
	void clientTable_data()
	{
		QTest::addColumn<QString>("steps");
		QTest::addColumn<QString>("expected");
		QTest::newRow("empty: first id 1") << QString() << QStringLiteral("1 u: a:");
		QTest::newRow("ids in order") << QStringLiteral("+ + +") << QStringLiteral("4 u:1,2,3 a:");
		QTest::newRow("ids 1 and 3 taken: 2 next") << QStringLiteral("+ + + -2") << QStringLiteral("2 u:1,3 a:");
		QTest::newRow("id 1 again after it has gone") << QStringLiteral("+ + -1") << QStringLiteral("1 u:2 a:");
		QTest::newRow("authorised in the order of authorisation")
			<< QStringLiteral("+ + + a3 a1") << QStringLiteral("4 u:2 a:3,1");
		QTest::newRow("authorising twice changes nothing") << QStringLiteral("+ a1 a1") << QStringLiteral("2 u: a:1");
		QTest::newRow("authorising an unknown id changes nothing") << QStringLiteral("+ a5") << QStringLiteral("2 u:1 a:");
		QTest::newRow("removing an unknown id changes nothing") << QStringLiteral("+ -7") << QStringLiteral("2 u:1 a:");
		QTest::newRow("an authorised one removed") << QStringLiteral("+ + a1 -1") << QStringLiteral("1 u:2 a:");
	}

	void clientTable()
	{
		QFETCH(QString, steps);
		QFETCH(QString, expected);
		Table table;
		int clients[Table::Slots] = {};
		for (const auto& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
			if (step == QLatin1String("+")) {
				const auto id = table.freeId();
				QVERIFY(id > 0);
				table.add(id, &clients[id]);
			} else if (step.startsWith(QLatin1Char('-'))) {
				table.remove(vncClientId(step.mid(1).toInt()));
			} else {
				table.authorise(vncClientId(step.mid(1).toInt()));
			}
		}
		const auto ids = [](const std::vector<vncClientId>& list) {
			QStringList texts;
			for (const auto id : list) {
				texts.append(QString::number(id));
			}
			return texts.join(QLatin1Char(','));
		};
		QCOMPARE(QStringLiteral("%1 u:%2 a:%3").arg(table.freeId()).arg(ids(table.unauthorised()), ids(table.authorised())),
				 expected);
		// every listed id has its client
		for (const auto id : table.unauthorised()) {
			QCOMPARE(table.client(id), &clients[id]);
		}
		for (const auto id : table.authorised()) {
			QCOMPARE(table.client(id), &clients[id]);
		}
	}

	void clientTableFull()
	{
		Table table;
		int clients[Table::Slots] = {};
		for (int index = 0; index < 127; ++index) {
			const auto id = table.freeId();
			QCOMPARE(int(id), index + 1);
			table.add(id, &clients[id]);
		}
		// the 128th has no id
		QCOMPARE(int(table.freeId()), -1);
		QCOMPARE(table.remove(40), Table::List::Unauthorised);
		QCOMPARE(table.client(40), nullptr);
		QCOMPARE(int(table.freeId()), 40);
		QCOMPARE(table.remove(40), Table::List::None);
		QCOMPARE(table.client(-1), nullptr);
		QCOMPARE(table.client(128), nullptr);
		QCOMPARE(table.client(0), nullptr);
	}

	void programDirectory_data()
	{
		QTest::addColumn<QString>("modulePath");
		QTest::addColumn<QString>("directory");
		QTest::newRow("folder without its backslash") << QStringLiteral("C:\\A\\B\\host.exe") << QStringLiteral("C:\\A\\B");
		QTest::newRow("a drive's root") << QStringLiteral("C:\\host.exe") << QStringLiteral("C:");
		QTest::newRow("no backslash: the whole path") << QStringLiteral("host.exe") << QStringLiteral("host.exe");
		QTest::newRow("slashes are no separators") << QStringLiteral("C:\\A/B/host.exe") << QStringLiteral("C:");
	}

	void programDirectory()
	{
		QFETCH(QString, modulePath);
		QFETCH(QString, directory);
		QCOMPARE(QString::fromStdString(programDirectoryOf(modulePath.toLatin1().constData())), directory);
		setProgramDirectory(modulePath.toLatin1().constData());
		QCOMPARE(QString::fromLatin1(::programDirectory), directory);
		setProgramDirectory(nullptr);
		QCOMPARE(QString::fromLatin1(::programDirectory), directory);
	}
};

QTEST_GUILESS_MAIN(IvncAdmissionTest)
#include "tst_IvncAdmission.moc"
