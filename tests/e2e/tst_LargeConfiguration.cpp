// talvo-server, talvo-service and talvo-cli with a system configuration of many keys: they read all of
// them, and a stop while they read ends them there and then, before anything else of them starts.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>
#include <memory>

#include "CliSandbox.h"
#include "ConfigurationFiles.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"

using ConfigurationFiles::Layout;

namespace {

enum class Program {
	Server,
	Service,
	Cli
};

constexpr int ManyKeys = 50000;
// seconds of reading on an idle machine
constexpr int HugeKeyCount = 400000;
constexpr int ReadTimeout = 120000;

const QStringList GetLastKey{QStringLiteral("config"), QStringLiteral("get"),
							 QStringLiteral("Bulk/") + ConfigurationFiles::keyName(ManyKeys - 1)};

// The bytes the process has read through read(2) and its kin, which is how the settings library reads
// its file; -1 once the process is gone.
qint64 bytesRead(qint64 pid)
{
	QFile io(QStringLiteral("/proc/%1/io").arg(pid));
	if (io.open(QFile::ReadOnly) == false)
	{
		return -1;
	}
	for (const auto& line : io.readAll().split('\n'))
	{
		if (line.startsWith("rchar:"))
		{
			return line.mid(6).trimmed().toLongLong();
		}
	}
	return -1;
}

bool catchesSignal(qint64 pid, int signalNumber)
{
	QFile status(QStringLiteral("/proc/%1/status").arg(pid));
	if (status.open(QFile::ReadOnly) == false)
	{
		return false;
	}
	for (const auto& line : status.readAll().split('\n'))
	{
		if (line.startsWith("SigCgt:"))
		{
			return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
		}
	}
	return false;
}

// Waits until the process has read as much as its configuration file holds (and, for a program with a
// handler of its own, has installed it): from then on it is reading its configuration.
bool waitUntilReading(QProcess& process, qint64 fileSize, bool ownHandler)
{
	const QDeadlineTimer deadline(ServerTest::StartTimeout);
	while (deadline.hasExpired() == false && process.state() == QProcess::Running)
	{
		if (bytesRead(process.processId()) >= fileSize &&
			(ownHandler == false || catchesSignal(process.processId(), SIGTERM)))
		{
			return true;
		}
		process.waitForFinished(1);
	}
	return false;
}

}

Q_DECLARE_METATYPE(Program)


class tst_LargeConfiguration : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void manyKeysAreRead_data()
	{
		QTest::addColumn<Program>("program");

		QTest::newRow("talvo-server") << Program::Server;
		QTest::newRow("talvo-cli") << Program::Cli;
	}

	void manyKeysAreRead()
	{
		QFETCH(Program, program);

		const auto keys = ConfigurationFiles::settingsText(ManyKeys, Layout::OneGroup);
		if (program == Program::Server)
		{
			// its ports are among them
			ServerTest::ServerRun server;
			QVERIFY(ConfigurationFiles::appendTo(server.configurationFile(), keys));
			QVERIFY2(server.start(), server.log().constData());
			server.stop();
			return;
		}

		CliSandbox cli({QStringLiteral("linux-platform")});
		QVERIFY(cli.isValid());
		QVERIFY(ConfigurationFiles::appendTo(cli.systemSettingsFile(), keys));
		const auto result = cli.run(GetLastKey, {}, {}, ReadTimeout);
		QVERIFY2(result.finished && result.exitCode == 0, result.error.constData());
		QCOMPARE(result.output, ConfigurationFiles::valueOf(ManyKeys - 1).toUtf8() + '\n');
	}

	void stopWhileReading_data()
	{
		QTest::addColumn<Program>("program");

		QTest::newRow("talvo-server") << Program::Server;
		QTest::newRow("talvo-service") << Program::Service;
		QTest::newRow("talvo-cli") << Program::Cli;
	}

	void stopWhileReading()
	{
		QFETCH(Program, program);

		const auto keys = ConfigurationFiles::settingsText(HugeKeyCount, Layout::OneGroup);

		std::unique_ptr<ServerTest::ServerRun> server;
		std::unique_ptr<ServiceRun> service;
		std::unique_ptr<CliSandbox> cli;
		QProcess cliProcess;
		QProcess* process = nullptr;
		QString configurationFile;
		switch (program)
		{
		case Program::Server:
			server = std::make_unique<ServerTest::ServerRun>();
			configurationFile = server->configurationFile();
			QVERIFY(ConfigurationFiles::appendTo(configurationFile, keys));
			QVERIFY(server->launch());
			process = &server->process();
			break;
		case Program::Service:
			service = std::make_unique<ServiceRun>();
			QVERIFY(service->isValid());
			configurationFile = service->configurationFile();
			QVERIFY(ConfigurationFiles::appendTo(configurationFile, keys));
			QVERIFY(service->start());
			process = &service->process();
			break;
		case Program::Cli:
			cli = std::make_unique<CliSandbox>(QStringList{QStringLiteral("linux-platform")});
			QVERIFY(cli->isValid());
			configurationFile = cli->systemSettingsFile();
			QVERIFY(ConfigurationFiles::appendTo(configurationFile, keys));
			cli->start(cliProcess, GetLastKey);
			QVERIFY(cliProcess.waitForStarted(ServerTest::StartTimeout));
			process = &cliProcess;
			break;
		}

		QVERIFY(waitUntilReading(*process, QFileInfo(configurationFile).size(), program == Program::Server));

		QElapsedTimer stopTime;
		stopTime.start();
		QCOMPARE(::kill(pid_t(process->processId()), SIGTERM), 0);
		QVERIFY2(process->waitForFinished(ServerTest::StopTimeout), "the program went on reading");
		qInfo() << "ended" << stopTime.elapsed() << "ms after the signal";

		// as the signal ends a program that handles nothing, and before any of its logging started
		QCOMPARE(process->exitStatus(), QProcess::CrashExit);
		switch (program)
		{
		case Program::Server: QVERIFY2(server->log().isEmpty(), server->log().constData()); break;
		case Program::Service: QVERIFY2(service->log().isEmpty(), qPrintable(service->log())); break;
		case Program::Cli: QCOMPARE(cliProcess.readAllStandardOutput(), QByteArray()); break;
		}
	}
};

QTEST_GUILESS_MAIN(tst_LargeConfiguration)
#include "tst_LargeConfiguration.moc"
