// Services installed, started, stopped and removed through Wine's own service control manager: what the
// manager stores for an installed service, a second install that changes nothing, a test service that runs
// and stops, and one that hangs in a pending state, which start and stop give up on at their bound.
#include <QTest>

#include "MessageRecorder.h"
#include "ShortTimeout.h"
#include "WindowsServiceControl.h"
#include "WindowsServiceFunctions.h"
#include "support/ServiceTestSupport.h"

using namespace ServiceTestSupport;
using StartMode = PlatformServiceFunctions::ServiceStartMode;

namespace {

constexpr int ShortPendingTimeout = 3000;

bool containsText(const QStringList& texts, const QString& text)
{
	return std::any_of(texts.cbegin(), texts.cend(), [&text](const QString& entry) { return entry.contains(text); });
}

}


class tst_WindowsServiceControl : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanup()
	{
		for (const auto& name : std::as_const(m_installed))
		{
			forceRemove(name);
		}
		m_installed.clear();
	}

	void installStoresTheConfiguration_data()
	{
		QTest::addColumn<QString>("purpose");
		QTest::addColumn<QString>("filePath");
		QTest::addColumn<int>("startMode");
		QTest::addColumn<DWORD>("startType");

		const auto path = testServicePath();
		QTest::newRow("automatic start") << "Auto" << path << int(StartMode::Auto) << DWORD(SERVICE_AUTO_START);
		QTest::newRow("manual start") << "Manual" << path << int(StartMode::Manual) << DWORD(SERVICE_DEMAND_START);
		QTest::newRow("disabled") << "Disabled" << path << int(StartMode::Disabled) << DWORD(SERVICE_DISABLED);
		QTest::newRow("unknown mode disables") << "Unknown" << path << 7 << DWORD(SERVICE_DISABLED);
		// the quotes a caller already put around it, or in the middle, do not end up twice in the path
		QTest::newRow("quoted path") << "Quoted" << QStringLiteral("\"%1\"").arg(path) << int(StartMode::Auto)
									 << DWORD(SERVICE_AUTO_START);
		QTest::newRow("quote inside the path") << "QuoteInside" << path.left(3) + QLatin1Char('"') + path.mid(3)
											   << int(StartMode::Auto) << DWORD(SERVICE_AUTO_START);
	}

	void installStoresTheConfiguration()
	{
		QFETCH(QString, purpose);
		QFETCH(QString, filePath);
		QFETCH(int, startMode);
		QFETCH(DWORD, startType);

		const auto name = uniqueName(purpose);
		m_installed.append(name);
		const auto displayName = QStringLiteral("Test service %1").arg(purpose);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QVERIFY2(WindowsServiceFunctions().installService(name, filePath, StartMode(startMode), displayName),
				 qPrintable(recorder.all()));
		QVERIFY2(recorder.texts(QtInfoMsg).contains(QStringLiteral("The service \"%1\" has been installed successfully.").arg(name)),
				 qPrintable(recorder.all()));
		// the service did not exist while the control object was made
		QCOMPARE(recorder.texts(QtCriticalMsg).value(0), QStringLiteral("failed to open service \"%1\" (error 1060)").arg(name));
		QCOMPARE(recorder.texts(QtCriticalMsg).size(), 1);

		const auto stored = storedConfiguration(name);
		QVERIFY(stored.found);
		QCOMPARE(stored.binaryPath, QStringLiteral("\"%1\"").arg(testServicePath()));
		QCOMPARE(stored.startType, startType);
		QCOMPARE(stored.displayName, displayName);
		QCOMPARE(stored.account, QStringLiteral("LocalSystem"));
		QCOMPARE(stored.serviceType, DWORD(SERVICE_WIN32_OWN_PROCESS));
		QCOMPARE(stored.errorControl, DWORD(SERVICE_ERROR_NORMAL));

		// Wine's manager takes dependencies and failure actions without keeping them: it reports no
		// dependencies and refuses to report failure actions at all
		const auto actions = storedFailureActions(name);
		if (actions == QList<QPair<int, DWORD>>{{-1, ERROR_INVALID_LEVEL}} && stored.dependencies.isEmpty())
		{
			QWARN("the service manager keeps neither dependencies nor failure actions: both go unchecked");
		}
		else
		{
			QCOMPARE(stored.dependencies, (QStringList{QStringLiteral("Tcpip"), QStringLiteral("RpcSs"), QStringLiteral("LSM")}));
			QCOMPARE(actions, (QList<QPair<int, DWORD>>{{SC_ACTION_RESTART, 10000}}));
		}

		QVERIFY(WindowsServiceControl(name).isRegistered());
	}

	void secondInstallChangesNothing()
	{
		const auto name = uniqueName(QStringLiteral("Twice"));
		m_installed.append(name);
		WindowsServiceFunctions functions;
		QVERIFY(functions.installService(name, testServicePath(), StartMode::Manual, QStringLiteral("first")));

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.installService(name, QStringLiteral("C:\\elsewhere.exe"), StartMode::Auto, QStringLiteral("second")), false);
		QCOMPARE(recorder.texts(QtCriticalMsg), QStringList{QStringLiteral("The service \"%1\" is already installed.").arg(name)});

		const auto stored = storedConfiguration(name);
		QCOMPARE(stored.displayName, QStringLiteral("first"));
		QCOMPARE(stored.binaryPath, QStringLiteral("\"%1\"").arg(testServicePath()));
		QCOMPARE(stored.startType, DWORD(SERVICE_DEMAND_START));
	}

	void startAndStop()
	{
		const auto name = uniqueName(QStringLiteral("Runs"));
		m_installed.append(name);
		WindowsServiceFunctions functions;
		QVERIFY(functions.installService(name, testServicePath(), StartMode::Manual, name));
		QCOMPARE(functions.isServiceActive(name), false);

		{
			const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
			QVERIFY2(functions.startNamedService(name), qPrintable(recorder.all()));
			QCOMPARE(recorder.all(), QString());
		}
		QCOMPARE(status(name).dwCurrentState, DWORD(SERVICE_RUNNING));
		QVERIFY(functions.isServiceActive(name));
		const auto process = status(name).dwProcessId;
		QVERIFY(process != 0);

		{
			// a running service cannot be started again
			const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
			QCOMPARE(functions.startNamedService(name), false);
			QVERIFY2(containsText(recorder.texts(QtWarningMsg), QStringLiteral("could not be started.")), qPrintable(recorder.all()));
			QCOMPARE(status(name).dwProcessId, process);
		}

		{
			const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
			QVERIFY2(functions.stopNamedService(name), qPrintable(recorder.all()));
			QCOMPARE(recorder.all(), QString());
		}
		QCOMPARE(status(name).dwCurrentState, DWORD(SERVICE_STOPPED));
		QCOMPARE(functions.isServiceActive(name), false);

		{
			// nothing to send to a stopped service, which would refuse the control
			const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
			QVERIFY(functions.stopNamedService(name));
			QCOMPARE(recorder.all(), QString());
		}

		// removing a running service stops it first
		QVERIFY(functions.startNamedService(name));
		{
			const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
			QVERIFY2(functions.removeService(name), qPrintable(recorder.all()));
			QVERIFY(recorder.texts(QtInfoMsg).contains(QStringLiteral("The service \"%1\" has been uninstalled successfully.").arg(name)));
		}
		QVERIFY(waitUntilRemoved(name));
		QCOMPARE(functions.isServiceInstalled(name), false);
	}

	void pendingStateBound_data()
	{
		QTest::addColumn<QString>("purpose");
		QTest::addColumn<bool>("startSucceeds");
		QTest::addColumn<QString>("warning");

		QTest::newRow("never running") << "HangStart" << false << "still starting after";
		QTest::newRow("never stopped") << "HangStop" << true << "still stopping after";
	}

	void pendingStateBound()
	{
		QFETCH(QString, purpose);
		QFETCH(bool, startSucceeds);
		QFETCH(QString, warning);

		const ShortTimeout timeout(WindowsServiceControl::PendingTimeoutName, ShortPendingTimeout,
								   WindowsServiceControl::PendingTimeout);
		const auto name = uniqueName(purpose);
		m_installed.append(name);
		WindowsServiceFunctions functions;
		QVERIFY(functions.installService(name, testServicePath(), StartMode::Manual, name));

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.startNamedService(name), startSucceeds);
		if (startSucceeds)
		{
			QCOMPARE(functions.stopNamedService(name), false);
			QCOMPARE(status(name).dwCurrentState, DWORD(SERVICE_STOP_PENDING));
			// a service that does not stop is not removed
			QCOMPARE(functions.removeService(name), false);
			QVERIFY(functions.isServiceInstalled(name));
		}
		else
		{
			QCOMPARE(status(name).dwCurrentState, DWORD(SERVICE_START_PENDING));
		}
		QVERIFY2(containsText(recorder.texts(QtWarningMsg), warning), qPrintable(recorder.all()));
	}

private:
	static QList<QPair<int, DWORD>> storedFailureActions(const QString& name)
	{
		const ServiceHandles handles(name, SERVICE_QUERY_CONFIG);
		DWORD size = 0;
		QueryServiceConfig2W(handles.service(), SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &size);
		QByteArray buffer(int(qMax<DWORD>(size, sizeof(SERVICE_FAILURE_ACTIONSW))), 0);
		if (QueryServiceConfig2W(handles.service(), SERVICE_CONFIG_FAILURE_ACTIONS,
								 reinterpret_cast<BYTE*>(buffer.data()), DWORD(buffer.size()), &size) == FALSE)
		{
			return {{-1, GetLastError()}};
		}
		const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.constData());
		QList<QPair<int, DWORD>> result;
		for (DWORD i = 0; i < actions->cActions; ++i)
		{
			result.append({int(actions->lpsaActions[i].Type), actions->lpsaActions[i].Delay});
		}
		return result;
	}

	// the manager deletes a service once the last handle to it is closed
	static bool waitUntilRemoved(const QString& name)
	{
		QDeadlineTimer deadline(60000);
		while (storedConfiguration(name).found && deadline.hasExpired() == false)
		{
			QTest::qWait(50);
		}
		return storedConfiguration(name).found == false;
	}

	QStringList m_installed;

};


QTEST_GUILESS_MAIN(tst_WindowsServiceControl)
#include "tst_WindowsServiceControl.moc"
