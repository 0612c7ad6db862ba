// Opens N console connections from this process to N test-vnc-server processes on loopback and
// reports frames per second per connection, CPU time and resident memory per connection.
// Usage: bench-connections [N=10] [SECONDS=5] [WIDTH=640] [HEIGHT=480]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include "ConfigurationTestEnvironment.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncConnection.h"

namespace {

constexpr int StartTimeout = 20000;
constexpr int ConnectTimeout = 60000;
constexpr int WarmUpTime = 1000;
constexpr int ThumbnailInterval = 100;
constexpr int MaximumConnections = 500;

struct Server
{
	std::unique_ptr<QProcess> process;
	quint16 port{0};
};

struct Connection
{
	VncConnection* connection{nullptr};
	std::unique_ptr<std::atomic<int>> frames{std::make_unique<std::atomic<int>>(0)};
};

quint16 freePort()
{
	QTcpServer server;
	return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

bool startServer(Server& server, int width, int height)
{
	for (int attempt = 0; attempt < 5; ++attempt)
	{
		server.port = freePort();
		server.process = std::make_unique<QProcess>();
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("TEST_VNC_SERVER_ANIMATE"), QStringLiteral("1"));
		server.process->setProcessEnvironment(environment);
		server.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
		server.process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/test-vnc-server"),
							  {QString::number(server.port), QString::number(width), QString::number(height)});
		if (server.process->waitForStarted(StartTimeout) &&
			QTest::qWaitFor([&server]() {
				return server.process->canReadLine() || server.process->state() == QProcess::NotRunning;
			}, StartTimeout) &&
			server.process->readLine().startsWith("listening on"))
		{
			return true;
		}
		server.process->kill();
		server.process->waitForFinished(StartTimeout);
	}
	return false;
}

double cpuSeconds()
{
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
		   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 residentKiB()
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (status.open(QFile::ReadOnly) == false)
	{
		return -1;
	}
	for (const auto& line : status.readAll().split('\n'))
	{
		if (line.startsWith("VmRSS:"))
		{
			return line.mid(6).trimmed().split(' ').value(0).toLongLong();
		}
	}
	return -1;
}

}


int main(int argc, char* argv[])
{
	// the benchmark's core object must not read or write the user's settings
	ConfigurationTestEnvironment environment;
	qputenv("TALVO_LOG_LEVEL", "crit");
	TalvoCore::setupApplicationParameters();
	QCoreApplication application(argc, argv);
	environment.setUp();

	const auto arguments = application.arguments();
	const int count = qBound(1, arguments.value(1, QStringLiteral("10")).toInt(), MaximumConnections);
	const int seconds = qBound(1, arguments.value(2, QStringLiteral("5")).toInt(), 600);
	const int width = qBound(16, arguments.value(3, QStringLiteral("640")).toInt(), 4096);
	const int height = qBound(16, arguments.value(4, QStringLiteral("480")).toInt(), 4096);

	TalvoCore core(&application, TalvoCore::Component::CLI, QStringLiteral("Benchmark"));
	TalvoCore::config().setLogToStdErr(false);

	std::vector<Server> servers(static_cast<size_t>(count));
	for (auto& server : servers)
	{
		if (startServer(server, width, height) == false)
		{
			fprintf(stderr, "could not start test-vnc-server\n");
			return 1;
		}
	}

	const auto baselineMemory = residentKiB();

	std::vector<Connection> connections(static_cast<size_t>(count));
	for (size_t i = 0; i < connections.size(); ++i)
	{
		auto* connection = new VncConnection;
		auto* frames = connections[i].frames.get();
		QObject::connect(connection, &VncConnection::framebufferUpdateComplete, connection, [frames]() {
			++*frames;
		}, Qt::DirectConnection);
		connection->setHost(QStringLiteral("127.0.0.1"));
		connection->setPort(servers[i].port);
		connection->setScaledSize(QSize(160, 120));
		connection->setUseRemoteCursor(true);
		connection->start();
		connections[i].connection = connection;
	}

	// the console asks for every thumbnail regularly, as its monitoring view does
	QTimer thumbnails;
	QObject::connect(&thumbnails, &QTimer::timeout, [&connections]() {
		for (const auto& connection : connections)
		{
			connection.connection->scaledFramebuffer();
		}
	});
	thumbnails.start(ThumbnailInterval);

	const bool connected = QTest::qWaitFor([&connections]() {
		for (const auto& connection : connections)
		{
			if (connection.connection->hasValidFramebuffer() == false)
			{
				return false;
			}
		}
		return true;
	}, ConnectTimeout);
	if (connected == false)
	{
		fprintf(stderr, "not every connection received its framebuffer\n");
		return 1;
	}

	QTest::qWait(WarmUpTime);

	std::vector<int> startFrames;
	for (const auto& connection : connections)
	{
		startFrames.push_back(*connection.frames);
	}
	const auto startCpu = cpuSeconds();
	QElapsedTimer timer;
	timer.start();

	QTest::qWait(seconds * 1000);

	const auto elapsed = double(timer.elapsed()) / 1000.0;
	const auto cpu = cpuSeconds() - startCpu;
	const auto memory = residentKiB();

	double minimumFps = 1e9;
	double maximumFps = 0;
	double totalFps = 0;
	for (size_t i = 0; i < connections.size(); ++i)
	{
		const auto fps = double(*connections[i].frames - startFrames[i]) / elapsed;
		minimumFps = qMin(minimumFps, fps);
		maximumFps = qMax(maximumFps, fps);
		totalFps += fps;
	}

	printf("connections %d, framebuffer %dx%d, measured %.1f s\n", count, width, height, elapsed);
	printf("frames/s per connection: mean %.1f, min %.1f, max %.1f\n", totalFps / count, minimumFps, maximumFps);
	printf("CPU time per connection: %.1f ms/s (process total %.1f%% of one core)\n",
		   cpu * 1000.0 / elapsed / count, cpu * 100.0 / elapsed);
	printf("resident memory per connection: %.0f KiB (process %lld KiB, %lld KiB before connecting)\n",
		   double(memory - baselineMemory) / count, static_cast<long long>(memory), static_cast<long long>(baselineMemory));
	fflush(stdout);

	thumbnails.stop();
	for (auto& connection : connections)
	{
		delete connection.connection;
	}
	for (auto& server : servers)
	{
		server.process->terminate();
		server.process->waitForFinished(StartTimeout);
	}

	return 0;
}
