// The product's Windows service for real under Wine's service manager: talvo-cli registers and starts it,
// it starts talvo-server in the console session from the stand-in winlogon.exe, a teacher's console of the
// Linux build (with-linux-console.sh) connects to that server and authenticates with the run's key; a
// server that is killed is replaced, a stop ends server and service. The configuration of the programs is
// the prefix's registry, restored at the end.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>
#include <winternl.h>

#include "Logger.h"
#include "TalvoCore.h"
#include "WindowsProcessList.h"
#include "crypto/Crypto.h"

namespace {

const QString ServiceName = QStringLiteral("TalvoService");
const QString ServerProgram = QStringLiteral("talvo-server.exe");
const QString ConfigurationKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Quessa Ixo\\Lumeno");
const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
const QString KeyName = QStringLiteral("teachers");
const QString OtherKeyName = QStringLiteral("strangers");
const QString FailedStart = QStringLiteral("Failed to start server!");

// the service looks at its sessions every 5 s
constexpr int SupervisionInterval = 5000;
// what a loaded machine may add to one look: starting a process under Wine
constexpr int StartSlack = 5000;
constexpr int ProgramTimeout = 120000;
constexpr int ServiceTimeout = 60000;
// long enough for a server to come up and a console to connect, also on a loaded machine
constexpr int ConsoleTimeout = 60000;
constexpr int RefusedConsoleTimeout = 15000;
constexpr int StandInLifetimeSeconds = 900;
// the server's ports lie this far apart (its own, the VNC server's, the worker manager's, the demo's)
constexpr int PortSpacing = 100;
constexpr int PortAttempts = 50;
constexpr SIZE_T EnvironmentBound = 1 << 20;
constexpr SIZE_T EnvironmentChunk = 4096;

struct Run
{
	int exitCode{-1};
	QString output;
};

Run cli(const QStringList& arguments)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(QStringLiteral(TALVO_SERVICE_DEPLOYMENT "/talvo-cli.exe"), arguments);
	if (process.waitForFinished(ProgramTimeout) == false)
	{
		process.kill();
		process.waitForFinished(ProgramTimeout);
		return {-1, QString::fromLocal8Bit(process.readAll())};
	}
	return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

QList<DWORD> processIds(const QString& programName)
{
	return processIdsOf(programName).value_or(QList<DWORD>{});
}

DWORD sessionOf(DWORD processId)
{
	DWORD session = 0xFFFFFFFF;
	ProcessIdToSessionId(processId, &session);
	return session;
}

// The environment block another process was started with, read out of its memory: the process parameters
// of its PEB hold the block's address.
QStringList environmentOf(DWORD processId)
{
	const auto process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
	if (process == nullptr)
	{
		return {};
	}

	QStringList entries;
	PROCESS_BASIC_INFORMATION information{};
	ULONG length = 0;
	// offsets of the 64-bit layout: PEB.ProcessParameters, RTL_USER_PROCESS_PARAMETERS.Environment
	constexpr SIZE_T ParametersOffset = 0x20;
	constexpr SIZE_T EnvironmentOffset = 0x80;
	quintptr parameters = 0;
	quintptr environment = 0;
	if (NtQueryInformationProcess(process, ProcessBasicInformation, &information, sizeof(information), &length) == 0 &&
		ReadProcessMemory(process, reinterpret_cast<const char*>(information.PebBaseAddress) + ParametersOffset,
						  &parameters, sizeof(parameters), nullptr) &&
		ReadProcessMemory(process, reinterpret_cast<const char*>(parameters) + EnvironmentOffset, &environment,
						  sizeof(environment), nullptr))
	{
		// chunk by chunk up to the empty entry that ends the block
		QByteArray block;
		while (block.size() < int(EnvironmentBound))
		{
			QByteArray chunk(int(EnvironmentChunk), 0);
			SIZE_T read = 0;
			// the block may end short of a whole chunk before its allocation does: what was read counts
			const bool whole = ReadProcessMemory(process, reinterpret_cast<const char*>(environment) + block.size(),
												 chunk.data(), EnvironmentChunk, &read) != FALSE;
			if (read == 0)
			{
				break;
			}
			block.append(chunk.left(int(read)));
			const auto text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(block.constData()),
													  block.size() / int(sizeof(wchar_t)));
			const auto end = text.indexOf(QString(2, QChar(0)));
			if (end >= 0)
			{
				entries = text.left(end).split(QLatin1Char('\0'));
				break;
			}
			if (whole == false)
			{
				break;
			}
		}
	}
	CloseHandle(process);
	return entries;
}

bool endProcess(DWORD processId)
{
	const auto process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
	if (process == nullptr)
	{
		return false;
	}
	const auto ended = TerminateProcess(process, 1) && WaitForSingleObject(process, ServiceTimeout) == WAIT_OBJECT_0;
	CloseHandle(process);
	return ended;
}

struct ServiceState
{
	DWORD state{0};
	DWORD processId{0};
};

ServiceState serviceState()
{
	ServiceState result;
	const auto manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
	if (manager == nullptr)
	{
		return result;
	}
	const auto service = OpenServiceW(manager, reinterpret_cast<const wchar_t*>(ServiceName.utf16()), SERVICE_QUERY_STATUS);
	if (service != nullptr)
	{
		SERVICE_STATUS_PROCESS status{};
		DWORD size = 0;
		if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status), &size))
		{
			result = {status.dwCurrentState, status.dwProcessId};
		}
		CloseServiceHandle(service);
	}
	CloseServiceHandle(manager);
	return result;
}

bool isPortFree(int port)
{
	QTcpServer server;
	return server.listen(QHostAddress::LocalHost, quint16(port));
}

// a base port whose four ports are free now
int freePortBase()
{
	for (int attempt = 0; attempt < PortAttempts; ++attempt)
	{
		const auto base = 20000 + int(QRandomGenerator::global()->bounded(100)) * 4 * PortSpacing;
		if (isPortFree(base) && isPortFree(base + PortSpacing) && isPortFree(base + 2 * PortSpacing) &&
			isPortFree(base + 3 * PortSpacing))
		{
			return base;
		}
	}
	return -1;
}

}


class tst_WindowsServiceEndToEnd : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_exchange = qEnvironmentVariable("TALVO_LINUX_CONSOLE_EXCHANGE");
		QVERIFY2(m_exchange.isEmpty() == false, "no Linux console: run this test through with-linux-console.sh");
		QVERIFY(m_dir.isValid());
		QVERIFY2(serviceState().state == 0, "the product's service is installed before the test");
		QVERIFY2(processIds(ServerProgram).isEmpty(), "a talvo-server runs before the test");

		m_port = freePortBase();
		QVERIFY(m_port > 0);

		// the run's key: its public half where the server looks, the private one for the console alone
		const auto key = Crypto::PrivateKey::generate(2048);
		const auto otherKey = Crypto::PrivateKey::generate(2048);
		QVERIFY(key.isNull() == false && otherKey.isNull() == false);
		QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("public/") + KeyName));
		QVERIFY(key.toPublicKey().toPEMFile(m_dir.filePath(QStringLiteral("public/%1/key").arg(KeyName))));
		QVERIFY(key.toPEMFile(m_exchange + QStringLiteral("\\%1.pem").arg(KeyName)));
		QVERIFY(otherKey.toPEMFile(m_exchange + QStringLiteral("\\%1.pem").arg(OtherKeyName)));
		QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("logs")));
		QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("stand-in")));

		// what other tests left there goes aside until the end
		QSettings settings(ConfigurationKey, QSettings::NativeFormat);
		for (const auto& name : settings.allKeys())
		{
			m_savedConfiguration[name] = settings.value(name);
		}
		settings.remove(QString());
		m_configured = true;
		const QMap<QString, QVariant> values{
			{QStringLiteral("Authentication/Method"), int(TalvoCore::AuthenticationMethod::KeyFileAuthentication)},
			{QStringLiteral("Authentication/PublicKeyBaseDir"), QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("public")))},
			{QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid},
			{QStringLiteral("Network/TalvoServerPort"), m_port},
			{QStringLiteral("Network/VncServerPort"), m_port + PortSpacing},
			{QStringLiteral("Network/FeatureWorkerManagerPort"), m_port + 2 * PortSpacing},
			{QStringLiteral("Network/DemoServerPort"), m_port + 3 * PortSpacing},
			{QStringLiteral("Network/LocalConnectOnly"), true},
			{QStringLiteral("Network/FirewallExceptionEnabled"), false},
			{QStringLiteral("Logging/LogFileDirectory"), QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("logs")))},
			// the service's passes and its servers' starts
			{QStringLiteral("Logging/LogLevel"), int(Logger::LogLevel::Info)},
			{QStringLiteral("Service/HideTrayIcon"), true},
			{QStringLiteral("Service/FailedAuthenticationNotifications"), false},
			{QStringLiteral("Service/RemoteConnectionNotifications"), false}};
		for (auto it = values.constBegin(); it != values.constEnd(); ++it)
		{
			settings.setValue(it.key(), it.value());
		}
		settings.sync();
		QCOMPARE(settings.status(), QSettings::NoError);
	}

	void cleanupTestCase()
	{
		if (serviceState().state != 0)
		{
			cli({QStringLiteral("service"), QStringLiteral("stop")});
			const auto state = serviceState();
			if (state.state != SERVICE_STOPPED && state.processId != 0)
			{
				endProcess(state.processId);
			}
			cli({QStringLiteral("service"), QStringLiteral("unregister")});
		}
		for (const auto id : processIds(ServerProgram))
		{
			endProcess(id);
		}
		if (m_standIn.state() != QProcess::NotRunning)
		{
			m_standIn.kill();
			m_standIn.waitForFinished(ProgramTimeout);
		}
		if (m_configured)
		{
			QSettings settings(ConfigurationKey, QSettings::NativeFormat);
			settings.remove(QString());
			for (auto it = m_savedConfiguration.constBegin(); it != m_savedConfiguration.constEnd(); ++it)
			{
				settings.setValue(it.key(), it.value());
			}
		}
	}

	// Wine runs no winlogon.exe: without the stand-in no server can take its token
	void withoutBaseProcessEveryPassFails()
	{
		const auto registered = cli({QStringLiteral("service"), QStringLiteral("register")});
		QVERIFY2(registered.exitCode == 0, qPrintable(registered.output));
		const auto started = cli({QStringLiteral("service"), QStringLiteral("start")});
		QVERIFY2(started.exitCode == 0, qPrintable(started.output));
		QTRY_COMPARE_WITH_TIMEOUT(serviceState().state, DWORD(SERVICE_RUNNING), ServiceTimeout);
		const auto servicePid = serviceState().processId;
		QVERIFY(servicePid != 0);

		// one failure at the first pass and one at each later one, and the service lives on
		QTRY_VERIFY2_WITH_TIMEOUT(serviceLog().count(FailedStart) >= 3, qPrintable(serviceLog()),
								  3 * SupervisionInterval + ServiceTimeout);
		QCOMPARE(serviceState().state, DWORD(SERVICE_RUNNING));
		QCOMPARE(serviceState().processId, servicePid);
		QVERIFY(processIds(ServerProgram).isEmpty());
		// Wine's SendSAS would end the service: it is not called
		QVERIFY2(serviceLog().contains(QStringLiteral("SendSAS is not supported by operating system!")), qPrintable(serviceLog()));
	}

	void serverStartsInTheConsoleSessionAndAdmitsTheKey()
	{
		startStandIn();

		QTRY_COMPARE_WITH_TIMEOUT(processIds(ServerProgram).size(), 1, SupervisionInterval + ServiceTimeout);
		const auto server = processIds(ServerProgram).constFirst();
		QCOMPARE(sessionOf(server), DWORD(1));

		const auto environment = environmentOf(server);
		QVERIFY2(environment.isEmpty() == false, "the server's environment could not be read");
		const auto tokens = environment.filter(QRegularExpression(QStringLiteral("^TALVO_SERVICE_DATA_TOKEN=")));
		QCOMPARE(tokens.size(), 1);
		// the token itself stays out of the test's output
		QVERIFY2(QRegularExpression(QStringLiteral("^TALVO_SERVICE_DATA_TOKEN=[0-9a-f]{256}$")).match(tokens.constFirst()).hasMatch(),
				 qPrintable(QStringLiteral("an entry of %1 characters").arg(tokens.constFirst().size())));

		const auto console = runConsole(KeyName, ConsoleTimeout);
		QVERIFY2(console.exitCode == 0, qPrintable(console.output + serverLog()));
		QVERIFY2(console.output.contains(QStringLiteral("computer 127.0.0.1:%1: Connected\n").arg(m_port)),
				 qPrintable(console.output));

		// a key the server does not know is refused
		const auto stranger = runConsole(OtherKeyName, RefusedConsoleTimeout);
		QVERIFY2(stranger.exitCode != 0, qPrintable(stranger.output));
		QVERIFY2(stranger.output.contains(QStringLiteral("computer 127.0.0.1:%1: AuthenticationFailed\n").arg(m_port)),
				 qPrintable(stranger.output));
	}

	void killedServerIsReplaced()
	{
		const auto servers = processIds(ServerProgram);
		QCOMPARE(servers.size(), 1);
		QVERIFY(endProcess(servers.constFirst()));

		QElapsedTimer timer;
		timer.start();
		QTRY_VERIFY_WITH_TIMEOUT(processIds(ServerProgram).size() == 1 && processIds(ServerProgram) != servers,
								 SupervisionInterval + StartSlack);
		qInfo("a new server within %lld ms", timer.elapsed());
		QCOMPARE(sessionOf(processIds(ServerProgram).constFirst()), DWORD(1));

		const auto console = runConsole(KeyName, ConsoleTimeout);
		QVERIFY2(console.exitCode == 0, qPrintable(console.output + serverLog()));
	}

	void stopEndsServerAndService()
	{
		const auto servicePid = serviceState().processId;
		const auto stopped = cli({QStringLiteral("service"), QStringLiteral("stop")});
		QVERIFY2(stopped.exitCode == 0, qPrintable(stopped.output));
		QTRY_COMPARE_WITH_TIMEOUT(serviceState().state, DWORD(SERVICE_STOPPED), ServiceTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(processIds(ServerProgram).isEmpty(), ServiceTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(processIds(QStringLiteral("talvo-service.exe")).contains(servicePid) == false, ServiceTimeout);
		QVERIFY2(serviceLog().contains(QStringLiteral("Service shutdown")), qPrintable(serviceLog()));

		const auto unregistered = cli({QStringLiteral("service"), QStringLiteral("unregister")});
		QVERIFY2(unregistered.exitCode == 0, qPrintable(unregistered.output));
	}

private:
	QString readLog(const QString& name) const
	{
		QFile file(m_dir.filePath(QStringLiteral("logs/") + name));
		return file.open(QFile::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
	}

	QString serviceLog() const
	{
		return readLog(QStringLiteral("Lumeno Service.log"));
	}

	QString serverLog() const
	{
		return readLog(QStringLiteral("Lumeno Server.log"));
	}

	// a copy of the static test child as winlogon.exe, in the test's own session
	void startStandIn()
	{
		const auto path = m_dir.filePath(QStringLiteral("stand-in/winlogon.exe"));
		QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-session-child.exe"), path));
		m_standIn.start(path, {QStringLiteral("--wait"), QString::number(StandInLifetimeSeconds)});
		QVERIFY(m_standIn.waitForStarted(ProgramTimeout));
	}

	// the Linux console's run against the server of the console session
	Run runConsole(const QString& keyName, int timeout)
	{
		const auto result = m_exchange + QStringLiteral("\\result");
		QFile::remove(result);
		const auto request = m_exchange + QStringLiteral("\\request");
		{
			QFile file(request + QStringLiteral(".part"));
			if (file.open(QFile::WriteOnly) == false)
			{
				return {-1, QStringLiteral("could not write %1").arg(file.fileName())};
			}
			file.write(QStringLiteral("key=%1\ncomputer=127.0.0.1:%2\ntimeout=%3\n").arg(keyName).arg(m_port).arg(timeout).toUtf8());
		}
		if (QFile::rename(request + QStringLiteral(".part"), request) == false)
		{
			return {-1, QStringLiteral("could not place %1").arg(request)};
		}

		QElapsedTimer timer;
		timer.start();
		while (QFile::exists(result) == false && timer.elapsed() < timeout + ProgramTimeout)
		{
			QTest::qWait(100);
		}
		QFile file(result);
		if (file.open(QFile::ReadOnly) == false)
		{
			return {-1, QStringLiteral("no answer from the Linux console")};
		}
		const auto output = QString::fromUtf8(file.readAll());
		const auto exit = QRegularExpression(QStringLiteral("^exit=(\\d+)\n")).match(output);
		return {exit.hasMatch() ? exit.captured(1).toInt() : -1, output};
	}

	QTemporaryDir m_dir;
	QString m_exchange;
	int m_port{-1};
	QVariantMap m_savedConfiguration;
	bool m_configured{false};
	QProcess m_standIn;

};


QTEST_GUILESS_MAIN(tst_WindowsServiceEndToEnd)
#include "tst_WindowsServiceEndToEnd.moc"
