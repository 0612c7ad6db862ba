// The input lock of the platform plugin as a core object runs it, in the probe program: the lock power
// scheme through a recording powercfg.exe, the filter driver through a recording stand-in of its library,
// the filter driver's installation at service start through a recording installer, and the HID service
// through the test service installed under its name.
#include <QTest>

#include <map>
#include <memory>

#include "InputLockProbeRun.h"
#include "WindowsInputDeviceFunctions.h"
#include "support/ServiceTestSupport.h"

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

constexpr int ServiceTimeout = 60000;

// The test service under the HID service's name, which Wine does not have, started; removed with its
// process at the end.
class HidServiceStandIn
{
public:
	HidServiceStandIn()
	{
		const auto manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
		if (manager == nullptr)
		{
			return;
		}
		const auto path = QStringLiteral("\"%1\"").arg(ServiceTestSupport::testServicePath());
		const auto service = CreateServiceW(manager, wide(WindowsInputDeviceFunctions::HidServiceName),
											wide(WindowsInputDeviceFunctions::HidServiceName), SERVICE_ALL_ACCESS,
											SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
											wide(path), nullptr, nullptr, nullptr, nullptr, nullptr);
		m_installed = service != nullptr;
		m_started = service != nullptr && StartServiceW(service, 0, nullptr);
		if (service != nullptr)
		{
			CloseServiceHandle(service);
		}
		CloseServiceHandle(manager);
	}

	~HidServiceStandIn()
	{
		if (m_installed)
		{
			ServiceTestSupport::forceRemove(WindowsInputDeviceFunctions::HidServiceName);
		}
	}

	Q_DISABLE_COPY_MOVE(HidServiceStandIn)

	bool isStarted() const
	{
		return m_started;
	}

private:
	static const wchar_t* wide(const QString& text)
	{
		return reinterpret_cast<const wchar_t*>(text.utf16());
	}

	bool m_installed{false};
	bool m_started{false};

};

DWORD hidServiceState()
{
	return ServiceTestSupport::status(WindowsInputDeviceFunctions::HidServiceName).dwCurrentState;
}

const QString AllDevicesFiltered = QStringLiteral("filter set context devices 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,"
												  "16,17,18,19,20 0xFFFF");

}


// One probe per place serves all rows, each row setting what it needs: a core object takes seconds to start
// under Wine. The first test sees a fresh probe.
class tst_WindowsInputDeviceFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanupTestCase()
	{
		for (auto& [place, probe] : m_probes)
		{
			QVERIFY2(probe->quit(), qPrintable(place + QLatin1Char(' ') + probe->output()));
		}
		m_probes.clear();
	}

	void unblockWithoutBlock()
	{
		auto* probe = probeIn(QStringLiteral("with-filter"));
		QVERIFY(probe != nullptr);
		QVERIFY(probe->run(QStringLiteral("env TALVO_TEST_ACTIVE_POWER_SCHEME ") + UsualAnswer));
		QVERIFY(probe->run(QStringLiteral("unblock")));
		QCOMPARE(m_record.lines(), QStringList{});
	}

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

		auto* probe = probeIn(QStringLiteral("bare"));
		QVERIFY(probe != nullptr);
		QVERIFY(probe->run(QStringLiteral("env TALVO_TEST_ACTIVE_POWER_SCHEME ") + answer));
		QVERIFY(probe->run(QStringLiteral("set Windows/UseInterceptionDriver false")));
		QVERIFY(probe->run(QStringLiteral("set Windows/UseCustomPowerSchemeForScreenGuard %1")
							   .arg(QLatin1String(enabled ? "true" : "false"))));

		for (int round = 1; round <= 2; ++round)
		{
			m_record.clear();
			QVERIFY(probe->run(QStringLiteral("block")));
			QCOMPARE(m_record.lines(QStringLiteral("powercfg")), lock);

			m_record.clear();
			QVERIFY(probe->run(QStringLiteral("unblock")));
			QCOMPARE(m_record.lines(QStringLiteral("powercfg")), unlock);
		}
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

		auto* probe = probeIn(place);
		QVERIFY(probe != nullptr);
		QVERIFY(probe->run(QStringLiteral("env TALVO_TEST_FILTER_DRIVER ") + driver));
		QVERIFY(probe->run(QStringLiteral("set Windows/UseCustomPowerSchemeForScreenGuard false")));
		QVERIFY(probe->run(QStringLiteral("set Windows/UseInterceptionDriver %1").arg(QLatin1String(enabled ? "true" : "false"))));

		m_record.clear();
		QVERIFY(probe->run(QStringLiteral("block")));
		QCOMPARE(m_record.lines(QStringLiteral("filter")), block);
		QCOMPARE(probe->logs(QStringLiteral("critical")).contains(QStringLiteral("failed to create interception context")),
				 failure);

		m_record.clear();
		QVERIFY(probe->run(QStringLiteral("unblock")));
		QCOMPARE(m_record.lines(QStringLiteral("filter")), unblock);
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

		auto* probe = probeIn(place);
		QVERIFY(probe != nullptr);
		QVERIFY(probe->run(QStringLiteral("env TALVO_TEST_FILTER_DRIVER ") + driver));
		QVERIFY(probe->run(QStringLiteral("env TALVO_TEST_INSTALLER_EXIT_CODE ") + installerExitCode));
		// only the hanging installer waits for its time limit, here shortened
		QVERIFY(probe->run(QStringLiteral("env TALVO_TEST_TIMEOUT_FILTER_DRIVER_INSTALLER %1")
							   .arg(installerExitCode == QLatin1String("hang") ? QStringLiteral("3000") : QString())));
		QVERIFY(probe->run(QStringLiteral("set Service/MultiSession %1").arg(QLatin1String(multiSession ? "true" : "false"))));
		QVERIFY(probe->run(QStringLiteral("set Windows/UseInterceptionDriver %1").arg(QLatin1String(enabled ? "true" : "false"))));

		m_record.clear();
		QVERIFY(probe->run(QStringLiteral("prepare")));
		QCOMPARE(m_record.lines(), record);

		const auto installer = place + QStringLiteral("/interception/install-interception.exe");
		QStringList failed;
		for (const auto& warning : probe->logs(QStringLiteral("warning")))
		{
			if (warning.startsWith(QStringLiteral("the filter driver installer")))
			{
				QVERIFY2(warning.contains(installer), qPrintable(warning));
				failed.append(warning.section(QLatin1Char(' '), -1));
			}
		}
		QCOMPARE(failed, failedArguments);
		QVERIFY(probe->run(QStringLiteral("set Service/MultiSession false")));
	}

	void hidService_data()
	{
		QTest::addColumn<bool>("installed");

		QTest::newRow("running stand-in") << true;
		QTest::newRow("not installed") << false;
	}

	// stopped at a lock and started again at its end only where it ran
	void hidService()
	{
		QFETCH(bool, installed);

		// the service manager deletes a service it was told to delete once it has seen its process end: the
		// previous row's stand-in may still be going
		QTRY_VERIFY2_WITH_TIMEOUT(
			ServiceTestSupport::storedConfiguration(WindowsInputDeviceFunctions::HidServiceName).found == false,
			"a service \"hidserv\" is installed before the test", ServiceTimeout);
		std::unique_ptr<HidServiceStandIn> standIn;
		if (installed)
		{
			standIn = std::make_unique<HidServiceStandIn>();
			QVERIFY(standIn->isStarted());
			QTRY_COMPARE_WITH_TIMEOUT(hidServiceState(), DWORD(SERVICE_RUNNING), ServiceTimeout);
		}

		// a probe of its own: a core object looks at the service at its first lock only
		InputLockProbeRun probe(QStringLiteral("bare"), QStringLiteral("Service"), InputLockProbeRun::environment(m_record.path()));
		QVERIFY2(probe.waitUntilReady(), qPrintable(probe.output()));
		QVERIFY(probe.run(QStringLiteral("set Windows/UseInterceptionDriver false")));
		QVERIFY(probe.run(QStringLiteral("set Windows/UseCustomPowerSchemeForScreenGuard false")));

		QVERIFY(probe.run(QStringLiteral("block")));
		if (installed)
		{
			QTRY_COMPARE_WITH_TIMEOUT(hidServiceState(), DWORD(SERVICE_STOPPED), ServiceTimeout);
			QVERIFY2(probe.logs(QStringLiteral("critical")).isEmpty(), qPrintable(probe.logs().join(QLatin1Char('\n'))));
		}
		else
		{
			QCOMPARE(ServiceTestSupport::storedConfiguration(WindowsInputDeviceFunctions::HidServiceName).found, false);
		}

		QVERIFY(probe.run(QStringLiteral("unblock")));
		if (installed)
		{
			QTRY_COMPARE_WITH_TIMEOUT(hidServiceState(), DWORD(SERVICE_RUNNING), ServiceTimeout);
			QVERIFY2(probe.logs(QStringLiteral("critical")).isEmpty(), qPrintable(probe.logs().join(QLatin1Char('\n'))));
		}
		else
		{
			// no start was tried: it would have found no service
			QVERIFY2(probe.logs().filter(WindowsInputDeviceFunctions::HidServiceName).isEmpty(),
					 qPrintable(probe.logs().join(QLatin1Char('\n'))));
		}
		QVERIFY2(probe.quit(), qPrintable(probe.output()));
	}

private:
	// the running probe of a place, started at first use; the service component, whose core object does
	// what a lock needs as well
	InputLockProbeRun* probeIn(const QString& place)
	{
		auto& probe = m_probes[place];
		if (probe == nullptr)
		{
			probe = std::make_unique<InputLockProbeRun>(place, QStringLiteral("Service"),
														InputLockProbeRun::environment(m_record.path()));
			if (probe->waitUntilReady() == false)
			{
				qWarning() << "the probe did not start:" << probe->output();
				m_probes.erase(place);
				return nullptr;
			}
		}
		return probe.get();
	}

	StandInRecordFile m_record;
	std::map<QString, std::unique_ptr<InputLockProbeRun>> m_probes;

};


QTEST_GUILESS_MAIN(tst_WindowsInputDeviceFunctions)
#include "tst_WindowsInputDeviceFunctions.moc"
