// The service function group over Wine's service control manager: the messages of every operation on a
// service that does not exist, and talvo-cli's service commands registering, querying and removing the
// product's service through the plugin.
#include <functional>

#include <QProcess>
#include <QTest>

#include "MessageRecorder.h"
#include "WindowsServiceFunctions.h"
#include "support/ServiceTestSupport.h"

using namespace ServiceTestSupport;
using ServiceOperation = std::function<bool(WindowsServiceFunctions&, const QString&)>;
Q_DECLARE_METATYPE(ServiceOperation)

namespace {

constexpr int ProgramTimeout = 120000;

struct Run
{
	int exitCode{-1};
	QString output;
};

Run cli(const QStringList& arguments)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bin/talvo-cli.exe"), arguments);
	if (process.waitForFinished(ProgramTimeout) == false)
	{
		process.kill();
		process.waitForFinished(ProgramTimeout);
		return {};
	}
	return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

}


class tst_WindowsServiceFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void productServiceName()
	{
		QCOMPARE(WindowsServiceFunctions().productServiceName(), QStringLiteral("TalvoService"));
	}

	void missingService_data()
	{
		QTest::addColumn<ServiceOperation>("operation");
		QTest::addColumn<bool>("checked");

		using Functions = WindowsServiceFunctions;
		const auto row = [](const char* name, const ServiceOperation& operation, bool checked) {
			QTest::newRow(name) << operation << checked;
		};
		row("isServiceActive", [](Functions& f, const QString& n) { return f.isServiceActive(n); }, true);
		row("startNamedService", [](Functions& f, const QString& n) { return f.startNamedService(n); }, true);
		row("stopNamedService", [](Functions& f, const QString& n) { return f.stopNamedService(n); }, true);
		row("removeService", [](Functions& f, const QString& n) { return f.removeService(n); }, true);
		row("setServiceStartMode", [](Functions& f, const QString& n) {
			return f.setServiceStartMode(n, PlatformServiceFunctions::ServiceStartMode::Auto);
		}, true);
		// only asks whether it exists
		row("isServiceInstalled", [](Functions& f, const QString& n) { return f.isServiceInstalled(n); }, false);
	}

	void missingService()
	{
		QFETCH(ServiceOperation, operation);
		QFETCH(bool, checked);

		const auto name = uniqueName(QStringLiteral("Missing"));
		WindowsServiceFunctions functions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(operation(functions, name), false);

		QStringList expected{QStringLiteral("failed to open service \"%1\" (error 1060)").arg(name)};
		if (checked)
		{
			expected.append(QStringLiteral("Service \"%1\" could not be found.").arg(name));
		}
		QCOMPARE(recorder.texts(QtCriticalMsg), expected);
		QCOMPARE(storedConfiguration(name).found, false);
	}

	void cliRegistersQueriesAndRemovesTheService()
	{
		const auto name = WindowsServiceFunctions().productServiceName();
		QVERIFY2(storedConfiguration(name).found == false, "the product's service is installed before the test");

		const auto registered = cli({QStringLiteral("service"), QStringLiteral("register")});
		QVERIFY2(registered.exitCode == 0, qPrintable(registered.output));
		const auto stored = storedConfiguration(name);
		QVERIFY(stored.found);
		// talvo-service beside talvo-cli, quoted once
		QVERIFY2(stored.binaryPath.startsWith(QLatin1Char('"')) && stored.binaryPath.endsWith(QStringLiteral("\\talvo-service.exe\"")),
				 qPrintable(stored.binaryPath));
		QVERIFY2(QFile::exists(stored.binaryPath.mid(1, stored.binaryPath.size() - 2)), qPrintable(stored.binaryPath));
		QCOMPARE(stored.startType, DWORD(SERVICE_AUTO_START));
		QCOMPARE(stored.displayName, QStringLiteral("Lumeno Service"));

		const auto state = cli({QStringLiteral("service"), QStringLiteral("status")});
		QCOMPARE(state.exitCode, 0);
		QVERIFY2(state.output.contains(QStringLiteral("Service is not running")), qPrintable(state.output));

		const auto unregistered = cli({QStringLiteral("service"), QStringLiteral("unregister")});
		QVERIFY2(unregistered.exitCode == 0, qPrintable(unregistered.output));
		QDeadlineTimer deadline(60000);
		while (storedConfiguration(name).found && deadline.hasExpired() == false)
		{
			QTest::qWait(50);
		}
		QCOMPARE(storedConfiguration(name).found, false);
	}

};


QTEST_GUILESS_MAIN(tst_WindowsServiceFunctions)
#include "tst_WindowsServiceFunctions.moc"
