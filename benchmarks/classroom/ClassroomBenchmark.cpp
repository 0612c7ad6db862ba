// Runs a classroom on this machine: N talvo-servers with the offscreen VNC server, each its own computer by
// session id, and this process as the console with one computer control interface per server. Prints the
// CPU time and resident memory of the console and of every server and the frames each interface received.
// Usage: talvo-classroom-benchmark N [SECONDS=10]

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "Computer.h"
#include "ComputerControlInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

// far from the default ports, so that a classroom running on this machine is left alone
constexpr int TalvoServerBasePort = 21100;
constexpr int VncServerBasePort = 21200;
constexpr int FeatureWorkerManagerBasePort = 21300;
constexpr int DemoServerBasePort = 21400;

constexpr int DefaultWindowSeconds = 10;
constexpr int MaximumWindowSeconds = 3600;
constexpr int KeyBits = 4096;
constexpr int KeyGenerationTimeout = 60000;
constexpr int ListenTimeoutBase = 30000;
constexpr int ListenTimeoutPerServer = 500;
constexpr int ConnectTimeoutBase = 30000;
constexpr int ConnectTimeoutPerComputer = 1000;
constexpr int StopTimeout = 5000;
constexpr int PollInterval = 20;
constexpr int MaximumProcessTreeDepth = 8;
constexpr int LogTailLines = 12;
constexpr int StatUserTimeField = 14;
constexpr int StatChildrenSystemTimeField = 17;
constexpr int StatFirstFieldAfterName = 3;
constexpr double KiBPerMiB = 1024.0;

const auto ThumbnailSize = QSize(160, 120);
const auto KeyName = QStringLiteral("classroom-benchmark");
const auto OffscreenVncServerPluginUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");

volatile std::sig_atomic_t s_interrupted = 0;


struct Server
{
	int sessionId{0};
	std::unique_ptr<QProcess> process;
	qint64 pid{0};
	qint64 startTicks{-1};
	qint64 endTicks{-1};
	qint64 rssKiB{-1};
};


struct Station
{
	ComputerControlInterface* interface{nullptr};
	qint64 frames{0};
};



void print(const QString& text)
{
	printf("%s\n", qUtf8Printable(text));
	fflush(stdout);
}



void fail(const QString& text)
{
	fprintf(stderr, "%s\n", qUtf8Printable(text));
	fflush(stderr);
}



void handleSignal(int)
{
	s_interrupted = 1;
}



QString stateName(ComputerControlInterface::State state)
{
	return QString::fromLatin1(QMetaEnum::fromType<ComputerControlInterface::State>().valueToKey(int(state)));
}



// Runs the event loop until the condition holds, the time is up or the user interrupts.
bool waitFor(const std::function<bool()>& condition, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	QEventLoop loop;
	QTimer poll;
	poll.setInterval(PollInterval);
	QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
		if (s_interrupted || condition() || deadline.hasExpired())
		{
			loop.quit();
		}
	});
	if (condition())
	{
		return true;
	}
	poll.start();
	loop.exec();
	return s_interrupted == 0 && condition();
}



QByteArray readProcFile(const QString& path)
{
	// files in /proc report a size of 0, so read them to their end in one go
	QFile file(path);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	return file.readAll();
}



qint64 ownCpuTicks(qint64 pid)
{
	const auto stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
	// the command name in parentheses may contain spaces: the fields that follow start after its last ')'
	const auto nameEnd = stat.lastIndexOf(')');
	if (nameEnd < 0)
	{
		return -1;
	}
	const auto fields = stat.mid(nameEnd + 2).split(' ');
	if (fields.size() <= StatChildrenSystemTimeField - StatFirstFieldAfterName)
	{
		return -1;
	}

	// user and system time, of the process and of its children that have been waited for
	qint64 ticks = 0;
	for (int field = StatUserTimeField; field <= StatChildrenSystemTimeField; ++field)
	{
		ticks += fields[field - StatFirstFieldAfterName].toLongLong();
	}
	return ticks;
}



QList<qint64> childProcesses(qint64 pid)
{
	QList<qint64> children;
	const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
	for (const auto& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
	{
		for (const auto& child : readProcFile(tasks.filePath(task) + QStringLiteral("/children")).simplified().split(' '))
		{
			bool ok = false;
			const auto childPid = child.toLongLong(&ok);
			if (ok)
			{
				children.append(childPid);
			}
		}
	}
	return children;
}



// Threads count within their process; child processes that still run are added here.
qint64 processTreeCpuTicks(qint64 pid, int depth = 0)
{
	auto ticks = ownCpuTicks(pid);
	if (ticks < 0 || depth >= MaximumProcessTreeDepth)
	{
		return ticks;
	}
	for (const auto child : childProcesses(pid))
	{
		const auto childTicks = processTreeCpuTicks(child, depth + 1);
		if (childTicks > 0)
		{
			ticks += childTicks;
		}
	}
	return ticks;
}



qint64 residentKiB(qint64 pid)
{
	const auto lines = readProcFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
	for (const auto& line : lines)
	{
		if (line.startsWith("VmRSS:"))
		{
			const auto fields = line.simplified().split(' ');
			return fields.value(1).toLongLong();
		}
	}
	return -1;
}



bool isListening(int port)
{
	constexpr auto ListenState = "0A";
	for (const auto& table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")})
	{
		const auto lines = readProcFile(table).split('\n');
		for (const auto& line : lines)
		{
			const auto fields = line.simplified().split(' ');
			if (fields.size() < 4 || fields[3] != ListenState)
			{
				continue;
			}
			const auto& local = fields[1];
			bool ok = false;
			const auto localPort = local.mid(local.lastIndexOf(':') + 1).toInt(&ok, 16);
			if (ok && localPort == port)
			{
				return true;
			}
		}
	}
	return false;
}



bool runTool(const QString& program, const QStringList& arguments)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	process.start(program, arguments);
	if (process.waitForFinished(KeyGenerationTimeout) == false)
	{
		fail(QStringLiteral("%1 did not finish: %2").arg(program, process.errorString()));
		process.kill();
		process.waitForFinished(StopTimeout);
		return false;
	}
	if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
	{
		fail(QStringLiteral("%1 failed with exit code %2").arg(program).arg(process.exitCode()));
		return false;
	}
	return true;
}



bool makeKeyPair(const QDir& run)
{
	const auto privateKey = run.filePath(QStringLiteral("keys/private/%1/key").arg(KeyName));
	const auto publicKey = run.filePath(QStringLiteral("keys/public/%1/key").arg(KeyName));
	if (run.mkpath(QStringLiteral("keys/private/%1").arg(KeyName)) == false ||
		run.mkpath(QStringLiteral("keys/public/%1").arg(KeyName)) == false)
	{
		fail(QStringLiteral("could not create the key directories in %1").arg(run.path()));
		return false;
	}

	return runTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-quiet"),
											   QStringLiteral("-algorithm"), QStringLiteral("RSA"),
											   QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:%1").arg(KeyBits),
											   QStringLiteral("-out"), privateKey}) &&
		   QFile::setPermissions(privateKey, QFile::ReadOwner | QFile::WriteOwner) &&
		   runTool(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), privateKey,
											   QStringLiteral("-pubout"), QStringLiteral("-out"), publicKey});
}



bool writeConfiguration(const QDir& run)
{
	if (run.mkpath(QStringLiteral("etc/Quessa Ixo")) == false || run.mkpath(QStringLiteral("home")) == false ||
		run.mkpath(QStringLiteral("logs")) == false || run.mkpath(QStringLiteral("runtime")) == false ||
		QFile::setPermissions(run.filePath(QStringLiteral("runtime")),
							  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) == false)
	{
		fail(QStringLiteral("could not create the configuration directories in %1").arg(run.path()));
		return false;
	}

	const auto text = QStringLiteral(
		"[Authentication]\n"
		"Method=1\n"
		"PrivateKeyBaseDir=%1\n"
		"PublicKeyBaseDir=%2\n"
		"\n"
		"[VncServer]\n"
		"Plugin=%3\n"
		"\n"
		"[Network]\n"
		"TalvoServerPort=%4\n"
		"VncServerPort=%5\n"
		"FeatureWorkerManagerPort=%6\n"
		"DemoServerPort=%7\n"
		"\n"
		"[Service]\n"
		"MultiSession=true\n"
		"HideTrayIcon=true\n"
		"FailedAuthenticationNotifications=false\n"
		"RemoteConnectionNotifications=false\n"
		"\n"
		"[Logging]\n"
		"LogFileDirectory=%8\n"
		"LogToStdErr=false\n")
		.arg(run.filePath(QStringLiteral("keys/private")), run.filePath(QStringLiteral("keys/public")),
			 OffscreenVncServerPluginUid)
		.arg(TalvoServerBasePort)
		.arg(VncServerBasePort)
		.arg(FeatureWorkerManagerBasePort)
		.arg(DemoServerBasePort)
		.arg(run.filePath(QStringLiteral("logs")));

	QFile file(run.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")));
	if (file.open(QFile::WriteOnly | QFile::Truncate) == false || file.write(text.toUtf8()) < 0)
	{
		fail(QStringLiteral("could not write %1: %2").arg(file.fileName(), file.errorString()));
		return false;
	}
	return true;
}



void sandboxEnvironment(const QDir& run, QProcessEnvironment& environment)
{
	environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), run.filePath(QStringLiteral("etc")));
	environment.insert(QStringLiteral("XDG_CONFIG_HOME"), run.filePath(QStringLiteral("home/.config")));
	environment.insert(QStringLiteral("XDG_DATA_HOME"), run.filePath(QStringLiteral("home/.local/share")));
	environment.insert(QStringLiteral("HOME"), run.filePath(QStringLiteral("home")));
	environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.filePath(QStringLiteral("runtime")));
	environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
	// a debug log level would measure the logger
	environment.remove(QStringLiteral("TALVO_LOG_LEVEL"));
	environment.remove(QStringLiteral("TALVO_SESSION_ID"));
	environment.remove(QStringLiteral("TALVO_AUTH_KEY_NAME"));
}



void sandboxOwnEnvironment(const QDir& run)
{
	QProcessEnvironment environment;
	sandboxEnvironment(run, environment);
	for (const auto& name : environment.keys())
	{
		qputenv(name.toLocal8Bit(), environment.value(name).toLocal8Bit());
	}
	qunsetenv("TALVO_LOG_LEVEL");
	qputenv("TALVO_SESSION_ID", "0");
	qputenv("TALVO_AUTH_KEY_NAME", KeyName.toLocal8Bit());
}



bool portsAreFree(int count)
{
	for (int sessionId = 0; sessionId < count; ++sessionId)
	{
		for (const auto basePort : {TalvoServerBasePort, VncServerBasePort, FeatureWorkerManagerBasePort})
		{
			if (isListening(basePort + sessionId))
			{
				fail(QStringLiteral("port %1 is in use already; stop what listens on it").arg(basePort + sessionId));
				return false;
			}
		}
	}
	return true;
}



bool startServer(const QDir& run, Server& server)
{
	auto environment = QProcessEnvironment::systemEnvironment();
	sandboxEnvironment(run, environment);
	environment.insert(QStringLiteral("TALVO_SESSION_ID"), QString::number(server.sessionId));

	server.process = std::make_unique<QProcess>();
	server.process->setProcessEnvironment(environment);
	server.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
	server.process->setStandardOutputFile(QProcess::nullDevice());
	// a server must not outlive the benchmark, however it ends
	server.process->setChildProcessModifier([]() { prctl(PR_SET_PDEATHSIG, SIGTERM); });
	server.process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/talvo-server"), {});
	if (server.process->waitForStarted(ListenTimeoutBase) == false)
	{
		fail(QStringLiteral("talvo-server %1 did not start: %2").arg(server.sessionId).arg(server.process->errorString()));
		return false;
	}
	server.pid = server.process->processId();
	return true;
}



void stopServers(std::vector<Server>& servers)
{
	for (auto& server : servers)
	{
		if (server.process && server.process->state() != QProcess::NotRunning)
		{
			server.process->terminate();
		}
	}

	const QDeadlineTimer deadline(StopTimeout);
	for (auto& server : servers)
	{
		if (server.process && server.process->state() != QProcess::NotRunning)
		{
			server.process->waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
		}
	}

	for (auto& server : servers)
	{
		if (server.process && server.process->state() != QProcess::NotRunning)
		{
			fail(QStringLiteral("talvo-server %1 ignored SIGTERM; killing it").arg(server.sessionId));
			server.process->kill();
			server.process->waitForFinished(StopTimeout);
		}
	}
}



void printServerLog(const QDir& run, int sessionId)
{
	const auto suffix = sessionId == 0 ? QStringLiteral("Server.log") : QStringLiteral("Server-%1.log").arg(sessionId);
	const QDir logs(run.filePath(QStringLiteral("logs")));
	for (const auto& name : logs.entryList({QStringLiteral("*") + suffix}, QDir::Files))
	{
		QFile file(logs.filePath(name));
		if (file.open(QFile::ReadOnly) == false)
		{
			continue;
		}
		const auto lines = file.readAll().split('\n');
		fail(QStringLiteral("last lines of %1:").arg(name));
		for (auto i = qMax<qsizetype>(0, lines.size() - LogTailLines); i < lines.size(); ++i)
		{
			fail(QStringLiteral("  ") + QString::fromUtf8(lines[i]));
		}
	}
}



// Stops the interfaces and the servers however main() ends.
struct Classroom
{
	std::vector<Server> servers;
	std::vector<Station> stations;

	~Classroom()
	{
		for (auto& station : stations)
		{
			station.interface->stop();
			delete station.interface;
		}
		stations.clear();
		stopServers(servers);
	}
};



double percent(qint64 ticks, double seconds)
{
	static const auto ticksPerSecond = double(sysconf(_SC_CLK_TCK));
	return ticks < 0 || seconds <= 0 ? -1 : 100.0 * double(ticks) / ticksPerSecond / seconds;
}



double mebibytes(qint64 kib)
{
	return kib < 0 ? -1 : double(kib) / KiBPerMiB;
}

}



int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();
	QCoreApplication app(argc, argv);

	bool countValid = false;
	const auto count = app.arguments().value(1).toInt(&countValid);
	bool windowValid = true;
	auto windowSeconds = DefaultWindowSeconds;
	if (app.arguments().size() > 2)
	{
		windowSeconds = app.arguments().at(2).toInt(&windowValid);
	}
	if (countValid == false || count < 1 || windowValid == false || windowSeconds < 1 ||
		windowSeconds > MaximumWindowSeconds)
	{
		fail(QStringLiteral("usage: %1 N [SECONDS=%2]   (N computers from 1, SECONDS from 1 to %3)")
				 .arg(app.arguments().value(0))
				 .arg(DefaultWindowSeconds)
				 .arg(MaximumWindowSeconds));
		return 2;
	}

	std::signal(SIGINT, handleSignal);
	std::signal(SIGTERM, handleSignal);
	std::signal(SIGHUP, handleSignal);

	QTemporaryDir runDirectory(QDir::temp().filePath(QStringLiteral("talvo-classroom-benchmark-XXXXXX")));
	if (runDirectory.isValid() == false)
	{
		fail(QStringLiteral("could not create a temporary directory: %1").arg(runDirectory.errorString()));
		return 1;
	}
	const QDir run(runDirectory.path());

	print(QStringLiteral("making a %1-bit key pair for this run in %2").arg(KeyBits).arg(run.path()));
	if (makeKeyPair(run) == false || writeConfiguration(run) == false)
	{
		return 1;
	}

	sandboxOwnEnvironment(run);
	TalvoCore core(&app, TalvoCore::Component::CLI, QStringLiteral("Classroom Benchmark"));

	// talking to a developer's classroom instead of our own would measure the wrong thing
	if (TalvoCore::config().talvoServerPort() != TalvoServerBasePort ||
		TalvoCore::config().vncServerPort() != VncServerBasePort)
	{
		fail(QStringLiteral("the sandbox configuration is not in effect (server port %1)")
				 .arg(TalvoCore::config().talvoServerPort()));
		return 1;
	}

	const auto sessionIdLimit = TalvoCore::sessionIdLimit(TalvoCore::config());
	if (count > sessionIdLimit)
	{
		fail(QStringLiteral("%1 computers need session ids up to %2, but the limit is %3 (port spacing and maximum session count)")
				 .arg(count)
				 .arg(count - 1)
				 .arg(sessionIdLimit));
		return 2;
	}

	if (core.initAuthentication() == false)
	{
		fail(QStringLiteral("the key \"%1\" made for this run could not be loaded").arg(KeyName));
		return 1;
	}

	if (portsAreFree(count) == false)
	{
		return 1;
	}

	Classroom classroom;
	classroom.servers.resize(size_t(count));

	QElapsedTimer setupClock;
	setupClock.start();
	print(QStringLiteral("starting %1 talvo-server processes on ports %2-%3").arg(count).arg(TalvoServerBasePort)
			  .arg(TalvoServerBasePort + count - 1));
	for (int sessionId = 0; sessionId < count; ++sessionId)
	{
		auto& server = classroom.servers[size_t(sessionId)];
		server.sessionId = sessionId;
		if (startServer(run, server) == false)
		{
			return 1;
		}
	}

	const auto allRunning = [&]() {
		return std::all_of(classroom.servers.begin(), classroom.servers.end(),
						   [](const Server& server) { return server.process->state() == QProcess::Running; });
	};
	const auto allListening = [&]() {
		return std::all_of(classroom.servers.begin(), classroom.servers.end(), [](const Server& server) {
			return isListening(TalvoServerBasePort + server.sessionId) && isListening(VncServerBasePort + server.sessionId);
		});
	};
	if (waitFor([&]() { return allRunning() == false || allListening(); },
				ListenTimeoutBase + ListenTimeoutPerServer * count) == false ||
		allRunning() == false)
	{
		for (const auto& server : classroom.servers)
		{
			if (server.process->state() != QProcess::Running ||
				isListening(TalvoServerBasePort + server.sessionId) == false ||
				isListening(VncServerBasePort + server.sessionId) == false)
			{
				fail(QStringLiteral("talvo-server %1 is not listening (%2)")
						 .arg(server.sessionId)
						 .arg(server.process->state() == QProcess::Running ? QStringLiteral("running")
																		   : QStringLiteral("ended with exit code %1").arg(server.process->exitCode())));
				printServerLog(run, server.sessionId);
			}
		}
		return 1;
	}
	const auto listenSeconds = double(setupClock.elapsed()) / 1000.0;

	classroom.stations.resize(size_t(count));
	for (int sessionId = 0; sessionId < count; ++sessionId)
	{
		const auto host = QStringLiteral("127.0.0.1");
		auto& station = classroom.stations[size_t(sessionId)];
		station.interface = new ComputerControlInterface(
			Computer({}, QStringLiteral("computer-%1").arg(sessionId), host), TalvoServerBasePort + sessionId);
		auto* frames = &station.frames;
		QObject::connect(station.interface, &ComputerControlInterface::framebufferUpdated, &app, [frames]() { ++*frames; });
		station.interface->start(ThumbnailSize, ComputerControlInterface::UpdateMode::Thumbnails);
	}

	const auto allConnected = [&]() {
		return std::all_of(classroom.stations.begin(), classroom.stations.end(), [](const Station& station) {
			return station.interface->state() == ComputerControlInterface::State::Connected;
		});
	};
	if (waitFor(allConnected, ConnectTimeoutBase + ConnectTimeoutPerComputer * count) == false)
	{
		for (const auto& station : classroom.stations)
		{
			if (station.interface->state() != ComputerControlInterface::State::Connected)
			{
				const auto sessionId = station.interface->port() - TalvoServerBasePort;
				fail(QStringLiteral("computer %1 is %2").arg(sessionId).arg(stateName(station.interface->state())));
				printServerLog(run, sessionId);
			}
		}
		fail(s_interrupted ? QStringLiteral("interrupted") : QStringLiteral("not every computer connected in time"));
		return 1;
	}
	const auto connectSeconds = double(setupClock.elapsed()) / 1000.0 - listenSeconds;
	print(QStringLiteral("all %1 computers connected %2 s after the servers listened; measuring for %3 s")
			  .arg(count)
			  .arg(connectSeconds, 0, 'f', 2)
			  .arg(windowSeconds));

	// the window
	const auto consolePid = qint64(QCoreApplication::applicationPid());
	for (auto& station : classroom.stations)
	{
		station.frames = 0;
	}
	for (auto& server : classroom.servers)
	{
		server.startTicks = processTreeCpuTicks(server.pid);
	}
	const auto consoleStartTicks = ownCpuTicks(consolePid);
	QElapsedTimer windowClock;
	windowClock.start();

	const QDeadlineTimer windowEnd(qint64(windowSeconds) * 1000);
	waitFor([&]() { return windowEnd.hasExpired() || allRunning() == false; }, windowSeconds * 1000 + PollInterval);

	const auto consoleEndTicks = ownCpuTicks(consolePid);
	const auto window = double(windowClock.nsecsElapsed()) / 1e9;
	for (auto& server : classroom.servers)
	{
		server.endTicks = processTreeCpuTicks(server.pid);
		server.rssKiB = residentKiB(server.pid);
	}
	const auto consoleRssKiB = residentKiB(consolePid);
	std::vector<qint64> frameCounts;
	for (const auto& station : classroom.stations)
	{
		frameCounts.push_back(station.frames);
	}

	if (s_interrupted)
	{
		fail(QStringLiteral("interrupted"));
		return 1;
	}
	if (allRunning() == false)
	{
		for (const auto& server : classroom.servers)
		{
			if (server.process->state() != QProcess::Running)
			{
				fail(QStringLiteral("talvo-server %1 ended during the window with exit code %2")
						 .arg(server.sessionId)
						 .arg(server.process->exitCode()));
				printServerLog(run, server.sessionId);
			}
		}
		return 1;
	}

	print(QString());
	print(QStringLiteral("%1 %2 %3 %4 %5 %6")
			  .arg(QStringLiteral("process"), -10)
			  .arg(QStringLiteral("port"), 6)
			  .arg(QStringLiteral("pid"), 8)
			  .arg(QStringLiteral("CPU %"), 7)
			  .arg(QStringLiteral("RSS MiB"), 8)
			  .arg(QStringLiteral("frames/s"), 9));
	print(QStringLiteral("%1 %2 %3 %4 %5 %6")
			  .arg(QStringLiteral("console"), -10)
			  .arg(QStringLiteral("-"), 6)
			  .arg(consolePid, 8)
			  .arg(percent(consoleEndTicks - consoleStartTicks, window), 7, 'f', 1)
			  .arg(mebibytes(consoleRssKiB), 8, 'f', 1)
			  .arg(QStringLiteral("-"), 9));

	qint64 serverTicks = 0;
	qint64 serverRssKiB = 0;
	qint64 totalFrames = 0;
	for (int sessionId = 0; sessionId < count; ++sessionId)
	{
		const auto& server = classroom.servers[size_t(sessionId)];
		const auto ticks = server.startTicks < 0 || server.endTicks < 0 ? -1 : server.endTicks - server.startTicks;
		serverTicks += qMax<qint64>(0, ticks);
		serverRssKiB += qMax<qint64>(0, server.rssKiB);
		totalFrames += frameCounts[size_t(sessionId)];
		print(QStringLiteral("%1 %2 %3 %4 %5 %6")
				  .arg(QStringLiteral("server-%1").arg(sessionId), -10)
				  .arg(TalvoServerBasePort + sessionId, 6)
				  .arg(server.pid, 8)
				  .arg(percent(ticks, window), 7, 'f', 1)
				  .arg(mebibytes(server.rssKiB), 8, 'f', 1)
				  .arg(double(frameCounts[size_t(sessionId)]) / window, 9, 'f', 2));
	}

	const auto [fewest, most] = std::minmax_element(frameCounts.begin(), frameCounts.end());
	print(QString());
	print(QStringLiteral("N=%1 window=%2s connect=%3s | console CPU %4% RSS %5 MiB | servers CPU %6% (%7% each) "
						 "RSS %8 MiB (%9 MiB each) | frames/s per computer mean %10 min %11 max %12")
			  .arg(count)
			  .arg(window, 0, 'f', 1)
			  .arg(connectSeconds, 0, 'f', 2)
			  .arg(percent(consoleEndTicks - consoleStartTicks, window), 0, 'f', 1)
			  .arg(mebibytes(consoleRssKiB), 0, 'f', 1)
			  .arg(percent(serverTicks, window), 0, 'f', 1)
			  .arg(percent(serverTicks, window) / count, 0, 'f', 1)
			  .arg(mebibytes(serverRssKiB), 0, 'f', 1)
			  .arg(mebibytes(serverRssKiB) / count, 0, 'f', 1)
			  .arg(double(totalFrames) / window / count, 0, 'f', 2)
			  .arg(double(*fewest) / window, 0, 'f', 2)
			  .arg(double(*most) / window, 0, 'f', 2));

	return 0;
}
