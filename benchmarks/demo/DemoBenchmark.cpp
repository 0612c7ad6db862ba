// Viewers of an animated 1920x1080 screen (the test VNC server plugin in a real talvo-server): 1, 10 and
// 30 of them on a demo server that talvo-cli started there, then as many straight on the talvo-server,
// where each console's updates are encoded apart. For each it prints the CPU share of the demo server's
// worker and of talvo-server (with its VNC server plugin), the frames per second per viewer, the bytes
// per second both processes wrote and the demo server's lag restarts.
// Usage: talvo-demo-benchmark [seconds per measurement, default 10]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

#include <unistd.h>

#include "AuthenticationCredentials.h"
#include "CliSandbox.h"
#include "ConfigurationTestEnvironment.h"
#include "ServerTestSupport.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestViewers.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
constexpr int DefaultSeconds = 10;
constexpr int MaximumSeconds = 600;
constexpr int ConnectTimeout = 60000;
constexpr int WarmUpTime = 2000;
const QList<int> ViewerCounts{1, 10, 30};

// user and system time of a process in seconds
double cpuSeconds(qint64 pid)
{
	QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
	if (stat.open(QFile::ReadOnly) == false)
	{
		return 0;
	}
	const auto fields = stat.readAll();
	const auto rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
	return double(rest.value(11).toLongLong() + rest.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// bytes the process handed to write calls, sockets included
qint64 writtenBytes(qint64 pid)
{
	QFile io(QStringLiteral("/proc/%1/io").arg(pid));
	if (io.open(QFile::ReadOnly) == false)
	{
		return 0;
	}
	for (const auto& line : io.readAll().split('\n'))
	{
		if (line.startsWith("wchar:"))
		{
			return line.mid(6).trimmed().toLongLong();
		}
	}
	return 0;
}

qint64 workerOf(qint64 parent)
{
	for (const auto& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
	{
		QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
		if (entry.toLongLong() > 0 && stat.open(QFile::ReadOnly))
		{
			const auto fields = stat.readAll();
			const auto rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
			if (fields.contains("(talvo-worker)") && rest.value(1).toLongLong() == parent)
			{
				return entry.toLongLong();
			}
		}
	}
	return 0;
}

int lagRestarts(const QString& logDirectory)
{
	int count = 0;
	QDir logs(logDirectory);
	for (const auto& name : logs.entryList(QDir::Files))
	{
		QFile file(logs.filePath(name));
		if (file.open(QFile::ReadOnly))
		{
			count += int(file.readAll().count("restarting due to lagging or reconnected client"));
		}
	}
	return count;
}

struct Figures
{
	double workerCpu{0};
	double serverCpu{0};
	double framesPerViewer{0};
	double workerBytes{0};
	double serverBytes{0};
	int restarts{0};
	int connected{0};
};

bool measure(const QString& host, int port, int count, int seconds, qint64 serverPid, qint64 workerPid,
			 const QString& logDirectory, Figures& figures)
{
	TestViewers viewers;
	viewers.start(host, port, count);
	QElapsedTimer connecting;
	connecting.start();
	while (viewers.countInState(ComputerControlInterface::State::Connected) < count && connecting.elapsed() < ConnectTimeout)
	{
		QTest::qWait(50);
	}
	QTest::qWait(WarmUpTime);

	const auto framesAtStart = viewers.totalFrames();
	const auto workerCpuAtStart = workerPid > 0 ? cpuSeconds(workerPid) : 0;
	const auto serverCpuAtStart = cpuSeconds(serverPid);
	const auto workerBytesAtStart = workerPid > 0 ? writtenBytes(workerPid) : 0;
	const auto serverBytesAtStart = writtenBytes(serverPid);
	const auto restartsAtStart = lagRestarts(logDirectory);
	QElapsedTimer timer;
	timer.start();
	QTest::qWait(seconds * 1000);
	const auto elapsed = double(timer.elapsed()) / 1000;

	figures.connected = viewers.countInState(ComputerControlInterface::State::Connected);
	figures.framesPerViewer = double(viewers.totalFrames() - framesAtStart) / elapsed / count;
	figures.workerCpu = workerPid > 0 ? (cpuSeconds(workerPid) - workerCpuAtStart) * 100 / elapsed : 0;
	figures.serverCpu = (cpuSeconds(serverPid) - serverCpuAtStart) * 100 / elapsed;
	figures.workerBytes = workerPid > 0 ? double(writtenBytes(workerPid) - workerBytesAtStart) / elapsed : 0;
	figures.serverBytes = double(writtenBytes(serverPid) - serverBytesAtStart) / elapsed;
	figures.restarts = lagRestarts(logDirectory) - restartsAtStart;
	return true;
}

void print(const char* mode, int count, const Figures& figures)
{
	printf("%-8s %7d %9d %11.1f %11.1f %11.1f %13.2f %13.2f %9d\n", mode, count, figures.connected, figures.workerCpu,
		   figures.serverCpu, figures.framesPerViewer, figures.workerBytes / 1e6, figures.serverBytes / 1e6, figures.restarts);
	fflush(stdout);
}

}


int main(int argc, char* argv[])
{
	// the benchmark's core object must not read or write the user's settings
	ConfigurationTestEnvironment environment;
	qputenv("TALVO_LOG_LEVEL", "crit");
	qputenv("QT_QPA_PLATFORM", "offscreen");
	TalvoCore::setupApplicationParameters();
	QApplication application(argc, argv);
	environment.setUp();
	if (qEnvironmentVariableIsEmpty("TALVO_BUILD_DIR"))
	{
		qputenv("TALVO_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
	}
	const int seconds = qBound(1, application.arguments().value(1, QString::number(DefaultSeconds)).toInt(), MaximumSeconds);

	TalvoCore core(&application, TalvoCore::Component::CLI, QStringLiteral("Benchmark"));
	TalvoCore::config().setLogToStdErr(false);

	ServerTest::ServerRun server;
	server.setMethod(ServerTest::Method::KeyFile);
	server.setValue(QStringLiteral("Logging/LogLevel"), 3);
	server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"), QStringLiteral("1920x1080"));
	server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_ANIMATE"), QStringLiteral("1"));
	const auto key = server.installKey(KeyName);
	if (server.start() == false)
	{
		fprintf(stderr, "could not start talvo-server\n");
		return 1;
	}

	CliSandbox cli({QStringLiteral("linux-platform"), QStringLiteral("demo")});
	const auto keyDirectory = cli.filePath(QStringLiteral("keys/private/") + KeyName);
	const auto demoPort = RfbTestSupport::freePort();
	if (cli.isValid() == false || QDir().mkpath(keyDirectory) == false || key.toPEMFile(keyDirectory + QStringLiteral("/key")) == false ||
		QFile::setPermissions(keyDirectory + QStringLiteral("/key"), QFile::ReadOwner | QFile::WriteOwner) == false)
	{
		fprintf(stderr, "could not prepare talvo-cli\n");
		return 1;
	}
	cli.setValue(QStringLiteral("Authentication/Method"), int(ServerTest::Method::KeyFile));
	cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), cli.filePath(QStringLiteral("keys/private")));
	cli.setValue(QStringLiteral("Network/DemoServerPort"), demoPort);

	const QByteArray token(AuthenticationCredentials::TokenSize, 'b');
	const auto host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
	const auto result = cli.run({QStringLiteral("feature"), QStringLiteral("start"), host, QStringLiteral("DemoServer"),
								 QStringLiteral("{\"demoAccessToken\":\"%1\"}").arg(QString::fromLatin1(token))});
	const auto serverPid = server.process().processId();
	qint64 workerPid = 0;
	QElapsedTimer waiting;
	waiting.start();
	while ((workerPid == 0 || RfbTestSupport::listensOn(workerPid, demoPort) == false) && waiting.elapsed() < ConnectTimeout)
	{
		QTest::qWait(50);
		workerPid = workerOf(serverPid);
	}
	if (result.output != "[OK]\n" || workerPid == 0)
	{
		fprintf(stderr, "could not start the demo server: %s\n", result.error.constData());
		return 1;
	}

	AuthenticationCredentials tokenCredentials;
	tokenCredentials.setToken(token);
	AuthenticationCredentials keyCredentials;
	keyCredentials.setPrivateKey(key);
	keyCredentials.setAuthenticationKeyName(KeyName);

	printf("animated 1920x1080 test screen, %d s per measurement, %d cores\n", seconds, QThread::idealThreadCount());
	printf("%-8s %7s %9s %11s %11s %11s %13s %13s %9s\n", "path", "viewers", "connected", "worker CPU%",
		   "server CPU%", "frames/s", "worker MB/s", "server MB/s", "restarts");
	for (const auto count : ViewerCounts)
	{
		Figures figures;
		TalvoCore::authenticationCredentials() = tokenCredentials;
		measure(QStringLiteral("127.0.0.1"), demoPort, count, seconds, serverPid, workerPid, server.logDirectory(), figures);
		print("demo", count, figures);

		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		TalvoCore::authenticationCredentials() = keyCredentials;
		measure(QStringLiteral("127.0.0.1"), server.serverPort(), count, seconds, serverPid, workerPid, server.logDirectory(), figures);
		print("direct", count, figures);
	}

	cli.run({QStringLiteral("feature"), QStringLiteral("stop"), host, QStringLiteral("DemoServer")});
	return 0;
}
