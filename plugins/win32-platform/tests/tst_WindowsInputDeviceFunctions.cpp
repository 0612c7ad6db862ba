// The input lock of the platform plugin as a core object runs it, in the probe program: the lock power
// scheme through a recording powercfg.exe, the filter driver through a recording stand-in of its library,
// and the filter driver's installation at service start through a recording installer.
#include <QTest>

#include "InputLockProbeRun.h"

namespace {

const QString LockScheme = QStringLiteral("2699bf3e-30c6-4c74-914a-47d4504203f6");
const QString SavedScheme = QStringLiteral("0f7d1c55-3b7e-4a8e-9b1d-5c2a6e9d4f10");
const QString UsualAnswer = QStringLiteral("Power Scheme GUID: 0f7d1c55-3b7e-4a8e-9b1d-5c2a6e9d4f10  (Test)");

QStringList lockCalls(const QString& saved)
{
	const auto buttons = QStringLiteral("4f971e89-eebd-4455-a8de-9e59040e7347");
	QStringList calls{QStringLiteral("powercfg /getactivescheme"), QStringLiteral("powercfg /delete ") + LockScheme,
					  QStringLiteral("powercfg /duplicatescheme %1 %2").arg(saved, LockScheme)};
	for (const auto* action : {"7648efa3-dd9c-4e3e-b566-50f929386280", "96996bc0-ad50-47ec-923b-6f41874dd9eb"})
	{
		for (const auto* kind : {"ac", "dc"})
		{
			calls.append(QStringLiteral("powercfg /set%1valueindex %2 %3 %4 0")
							 .arg(QLatin1String(kind), LockScheme, buttons, QLatin1String(action)));
		}
	}
	calls.append(QStringLiteral("powercfg /setactive ") + LockScheme);
	return calls;
}

QStringList unlockCalls(const QString& saved)
{
	return {QStringLiteral("powercfg /setactive ") + saved, QStringLiteral("powercfg /delete ") + LockScheme};
}

const QString AllDevicesFiltered = QStringLiteral("filter set context devices 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,"
												  "16,17,18,19,20 0xFFFF");

}


class tst_WindowsInputDeviceFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void powerScheme_data()
	{
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<QString>("answer");
		QTest::addColumn<QStringList>("lock");
		QTest::addColumn<QStringList>("unlock");

		const QStringList queryOnly{QStringLiteral("powercfg /getactivescheme")};

		QTest::newRow("usual answer") << true << UsualAnswer << lockCalls(SavedScheme) << unlockCalls(SavedScheme);
		QTest::newRow("identifier in braces and capitals")
			<< true << "Power Scheme GUID: {0F7D1C55-3B7E-4A8E-9B1D-5C2A6E9D4F10}  (Test)" << lockCalls(SavedScheme)
			<< unlockCalls(SavedScheme);
		QTest::newRow("key off") << false << UsualAnswer << QStringList{} << QStringList{};
		QTest::newRow("no colon") << true << "Power Scheme GUID 0f7d1c55-3b7e-4a8e-9b1d-5c2a6e9d4f10" << queryOnly
								  << QStringList{};
		QTest::newRow("no identifier") << true << "Power Scheme GUID: balanced  (Test)" << queryOnly << QStringList{};
		QTest::newRow("empty answer") << true << "" << queryOnly << QStringList{};
		QTest::newRow("lock scheme active") << true << "Power Scheme GUID: " + LockScheme + "  (Lock)" << queryOnly
											<< QStringList{};
	}

	// each lock applies the scheme anew, also the second one of the same process
	void powerScheme()
	{
		QFETCH(bool, enabled);
		QFETCH(QString, answer);
		QFETCH(QStringList, lock);
		QFETCH(QStringList, unlock);

		StandInRecordFile record;
		auto environment = InputLockProbeRun::environment(record.path());
		environment.insert(QStringLiteral("TALVO_TEST_ACTIVE_POWER_SCHEME"), answer);
		InputLockProbeRun probe(QStringLiteral("bare"), QStringLiteral("Worker"), environment);
		QVERIFY2(probe.waitUntilReady(), qPrintable(probe.output()));
		QVERIFY(probe.run(QStringLiteral("set Windows/UseInterceptionDriver false")));
		QVERIFY(probe.run(QStringLiteral("set Windows/UseCustomPowerSchemeForScreenGuard %1")
							  .arg(QLatin1String(enabled ? "true" : "false"))));

		for (int round = 1; round <= 2; ++round)
		{
			record.clear();
			QVERIFY(probe.run(QStringLiteral("block")));
			QCOMPARE(record.lines(QStringLiteral("powercfg")), lock);

			record.clear();
			QVERIFY(probe.run(QStringLiteral("unblock")));
			QCOMPARE(record.lines(QStringLiteral("powercfg")), unlock);
		}
		QVERIFY2(probe.quit(), qPrintable(probe.output()));
	}

	void unblockWithoutBlock()
	{
		StandInRecordFile record;
		auto environment = InputLockProbeRun::environment(record.path());
		environment.insert(QStringLiteral("TALVO_TEST_ACTIVE_POWER_SCHEME"), UsualAnswer);
		InputLockProbeRun probe(QStringLiteral("with-filter"), QStringLiteral("Worker"), environment);
		QVERIFY2(probe.waitUntilReady(), qPrintable(probe.output()));
		QVERIFY(probe.run(QStringLiteral("unblock")));
		QCOMPARE(record.lines(), QStringList{});
		QVERIFY2(probe.quit(), qPrintable(probe.output()));
	}

	void filterDriver_data()
	{
		QTest::addColumn<QString>("place");
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<QString>("driver");
		QTest::addColumn<QStringList>("block");
		QTest::addColumn<QStringList>("unblock");
		QTest::addColumn<bool>("failure");

		QTest::newRow("usable") << "with-filter" << true << "usable"
								<< QStringList{QStringLiteral("filter create context"), AllDevicesFiltered}
								<< QStringList{QStringLiteral("filter destroy context")} << false;
		QTest::newRow("not usable") << "with-filter" << true << "none"
									<< QStringList{QStringLiteral("filter create none")} << QStringList{} << true;
		QTest::newRow("library missing") << "bare" << true << "usable" << QStringList{} << QStringList{} << true;
		QTest::newRow("key off") << "with-filter" << false << "usable" << QStringList{} << QStringList{} << false;
	}

	void filterDriver()
	{
		QFETCH(QString, place);
		QFETCH(bool, enabled);
		QFETCH(QString, driver);
		QFETCH(QStringList, block);
		QFETCH(QStringList, unblock);
		QFETCH(bool, failure);

		StandInRecordFile record;
		auto environment = InputLockProbeRun::environment(record.path());
		environment.insert(QStringLiteral("TALVO_TEST_FILTER_DRIVER"), driver);
		InputLockProbeRun probe(place, QStringLiteral("Worker"), environment);
		QVERIFY2(probe.waitUntilReady(), qPrintable(probe.output()));
		QVERIFY(probe.run(QStringLiteral("set Windows/UseCustomPowerSchemeForScreenGuard false")));
		QVERIFY(probe.run(QStringLiteral("set Windows/UseInterceptionDriver %1").arg(QLatin1String(enabled ? "true" : "false"))));

		QVERIFY(probe.run(QStringLiteral("block")));
		QCOMPARE(record.lines(QStringLiteral("filter")), block);
		QCOMPARE(probe.logs(QStringLiteral("critical")).contains(QStringLiteral("failed to create interception context")),
				 failure);

		record.clear();
		QVERIFY(probe.run(QStringLiteral("unblock")));
		QCOMPARE(record.lines(QStringLiteral("filter")), unblock);
		QVERIFY2(probe.quit(), qPrintable(probe.output()));
	}

	void prepareFilterDriver_data()
	{
		QTest::addColumn<QString>("place");
		QTest::addColumn<bool>("multiSession");
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<QString>("driver");
		QTest::addColumn<QString>("installerExitCode");
		QTest::addColumn<QStringList>("record");
		QTest::addColumn<QStringList>("failedArguments");

		const auto install = QStringLiteral("installer /install");
		const auto remove = QStringLiteral("installer /uninstall");
		const auto none = QStringLiteral("filter create none");

		QTest::newRow("multi-session") << "with-filter" << true << true << "usable" << "0" << QStringList{remove}
									   << QStringList{};
		QTest::newRow("multi-session, key off") << "with-filter" << true << false << "none" << "0"
												<< QStringList{remove} << QStringList{};
		QTest::newRow("driver usable") << "with-filter" << false << true << "usable" << "0"
									   << QStringList{QStringLiteral("filter create context"),
													  QStringLiteral("filter destroy context")}
									   << QStringList{};
		QTest::newRow("installed") << "with-filter" << false << true << "none" << "0" << QStringList{none, install}
								   << QStringList{};
		QTest::newRow("installation failed") << "with-filter" << false << true << "none" << "1"
											 << QStringList{none, install, remove}
											 << QStringList{QStringLiteral("/install"), QStringLiteral("/uninstall")};
		QTest::newRow("key off") << "with-filter" << false << false << "none" << "0" << QStringList{} << QStringList{};
		QTest::newRow("installer missing") << "bare" << false << true << "none" << "0" << QStringList{}
										   << QStringList{QStringLiteral("/install"), QStringLiteral("/uninstall")};
		// a hanging installer is ended at its time limit, shortened here, and counts as failed
		QTest::newRow("installer hangs") << "with-filter" << false << true << "none" << "hang"
										 << QStringList{none, install, remove}
										 << QStringList{QStringLiteral("/install"), QStringLiteral("/uninstall")};
	}

	void prepareFilterDriver()
	{
		QFETCH(QString, place);
		QFETCH(bool, multiSession);
		QFETCH(bool, enabled);
		QFETCH(QString, driver);
		QFETCH(QString, installerExitCode);
		QFETCH(QStringList, record);
		QFETCH(QStringList, failedArguments);

		StandInRecordFile recordFile;
		auto environment = InputLockProbeRun::environment(recordFile.path());
		environment.insert(QStringLiteral("TALVO_TEST_FILTER_DRIVER"), driver);
		environment.insert(QStringLiteral("TALVO_TEST_INSTALLER_EXIT_CODE"), installerExitCode);
		if (installerExitCode == QLatin1String("hang"))
		{
			environment.insert(QStringLiteral("TALVO_TEST_TIMEOUT_FILTER_DRIVER_INSTALLER"), QStringLiteral("3000"));
		}
		InputLockProbeRun probe(place, QStringLiteral("Service"), environment);
		QVERIFY2(probe.waitUntilReady(), qPrintable(probe.output()));
		QVERIFY(probe.run(QStringLiteral("set Service/MultiSession %1").arg(QLatin1String(multiSession ? "true" : "false"))));
		QVERIFY(probe.run(QStringLiteral("set Windows/UseInterceptionDriver %1").arg(QLatin1String(enabled ? "true" : "false"))));

		QVERIFY(probe.run(QStringLiteral("prepare")));
		QCOMPARE(recordFile.lines(), record);

		const auto installer = place + QStringLiteral("/interception/install-interception.exe");
		QStringList failed;
		for (const auto& warning : probe.logs(QStringLiteral("warning")))
		{
			if (warning.startsWith(QStringLiteral("the filter driver installer")))
			{
				QVERIFY2(warning.contains(installer), qPrintable(warning));
				failed.append(warning.section(QLatin1Char(' '), -1));
			}
		}
		QCOMPARE(failed, failedArguments);
		QVERIFY2(probe.quit(), qPrintable(probe.output()));
	}

};


QTEST_GUILESS_MAIN(tst_WindowsInputDeviceFunctions)
#include "tst_WindowsInputDeviceFunctions.moc"
