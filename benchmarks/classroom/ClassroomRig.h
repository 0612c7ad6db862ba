// The classroom of the benchmarks on one machine: a run directory with its configuration and key pair,
// N talvo-servers (one per session id) and what the benchmarks read of processes in /proc.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QMetaEnum>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "ComputerControlInterface.h"

namespace ClassroomRig {


// far from the default ports, so that a classroom running on this machine is left alone
constexpr int TalvoServerBasePort = 21100;
constexpr int VncServerBasePort = 21200;
constexpr int FeatureWorkerManagerBasePort = 21300;
constexpr int DemoServerBasePort = 21400;

constexpr int KeyBits = 4096;
constexpr int KeyGenerationTimeout = 60000;
constexpr int ListenTimeoutBase = 30000;
constexpr int ListenTimeoutPerServer = 500;
constexpr int StopTimeout = 5000;
constexpr int PollInterval = 20;
constexpr int MaximumProcessTreeDepth = 8;
constexpr int LogTailLines = 12;
constexpr int StatUserTimeField = 14;
constexpr int StatChildrenSystemTimeField = 17;
constexpr int StatFirstFieldAfterName = 3;
constexpr double KiBPerMiB = 1024.0;

inline const auto OffscreenVncServerPluginUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");

inline volatile std::sig_atomic_t s_interrupted = 0;


struct Server
{
	int sessionId{0};
	std::unique_ptr<QProcess> process;
	qint64 pid{0};
	qint64 startTicks{-1};
	qint64 endTicks{-1};
	qint64 rssKiB{-1};
};


inline void print(const QString& text)
{
	printf("%s\n", qUtf8Printable(text));
	fflush(stdout);
}



inline void fail(const QString& text)
{
	fprintf(stderr, "%s\n", qUtf8Printable(text));
	fflush(stderr);
}



inline void handleSignal(int)
{
	s_interrupted = 1;
}



inline QString stateName(ComputerControlInterface::State state)
{
	return QString::fromLatin1(QMetaEnum::fromType<ComputerControlInterface::State>().valueToKey(int(state)));
}



// Runs the event loop until the condition holds, the time is up or the user interrupts.
inline bool waitFor(const std::function<bool()>& condition, int timeout)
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



inline QByteArray readProcFile(const QString& path)
{
	// files in /proc report a size of 0, so read them to their end in one go
	QFile file(path);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	return file.readAll();
}



inline qint64 ownCpuTicks(qint64 pid)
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



inline QList<qint64> childProcesses(qint64 pid)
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
inline qint64 processTreeCpuTicks(qint64 pid, int depth = 0)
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



inline qint64 residentKiB(qint64 pid)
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



inline bool isListening(int port)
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



inline bool runTool(const QString& program, const QStringList& arguments)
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



inline bool makeKeyPair(const QDir& run, const QString& keyName)
{
	const auto privateKey = run.filePath(QStringLiteral("keys/private/%1/key").arg(keyName));
	const auto publicKey = run.filePath(QStringLiteral("keys/public/%1/key").arg(keyName));
	if (run.mkpath(QStringLiteral("keys/private/%1").arg(keyName)) == false ||
		run.mkpath(QStringLiteral("keys/public/%1").arg(keyName)) == false)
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



// The servers serve the screens of the VNC server plugin of that uid.
inline bool writeConfiguration(const QDir& run, const QString& vncServerPluginUid = OffscreenVncServerPluginUid)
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
			 vncServerPluginUid)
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



inline void sandboxEnvironment(const QDir& run, QProcessEnvironment& environment)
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



inline void sandboxOwnEnvironment(const QDir& run, const QString& keyName)
{
	QProcessEnvironment environment;
	sandboxEnvironment(run, environment);
	for (const auto& name : environment.keys())
	{
		qputenv(name.toLocal8Bit(), environment.value(name).toLocal8Bit());
	}
	qunsetenv("TALVO_LOG_LEVEL");
	qputenv("TALVO_SESSION_ID", "0");
	qputenv("TALVO_AUTH_KEY_NAME", keyName.toLocal8Bit());
}



inline bool portsAreFree(int count)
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



inline bool startServer(const QDir& run, Server& server, const QMap<QString, QString>& extraEnvironment = {})
{
	auto environment = QProcessEnvironment::systemEnvironment();
	sandboxEnvironment(run, environment);
	environment.insert(QStringLiteral("TALVO_SESSION_ID"), QString::number(server.sessionId));
	for (auto it = extraEnvironment.constBegin(); it != extraEnvironment.constEnd(); ++it)
	{
		environment.insert(it.key(), it.value());
	}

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



inline void printServerLog(const QDir& run, int sessionId);

// With the run's directory, the last lines of a server that has to be killed are printed.
inline void stopServers(std::vector<Server>& servers, const QDir* run = nullptr)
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
			if (run != nullptr)
			{
				printServerLog(*run, server.sessionId);
			}
			server.process->kill();
			server.process->waitForFinished(StopTimeout);
		}
	}
}



inline void printServerLog(const QDir& run, int sessionId)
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



inline double percent(qint64 ticks, double seconds)
{
	static const auto ticksPerSecond = double(sysconf(_SC_CLK_TCK));
	return ticks < 0 || seconds <= 0 ? -1 : 100.0 * double(ticks) / ticksPerSecond / seconds;
}



inline double mebibytes(qint64 kib)
{
	return kib < 0 ? -1 : double(kib) / KiBPerMiB;
}

}
