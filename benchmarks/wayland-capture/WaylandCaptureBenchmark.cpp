// Runs talvo-server in a Wayland session outside logind on the portal test bench, its screen a
// 1920x1080 stream of the test producer at 30 frames/s, and a console that asks for incremental
// updates as soon as the last one arrived. Once with a moving 256x256 square, once with every pixel
// changing; prints for each the producer's frames/s, the updates and megabytes per second that
// reach the console, and talvo-server's CPU (all threads, from /proc/<pid>/stat) and the console's.
// Usage: talvo-wayland-capture-benchmark [seconds per run, default 10]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

#include "PortalTestBench.h"
#include "ProcessTimes.h"
#include "ServerTestSupport.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int FramesPerSecond = 30;
constexpr int DefaultSeconds = 10;
constexpr int MaximumSeconds = 600;
constexpr int WarmUpTime = 2000;
constexpr int StreamTimeout = 60000;
const QString KeyName = QStringLiteral("bench");

double ownCpuSeconds()
{
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
		   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames the producer reported sent since the last call.
int sentFrames(PortalTest::Producer& producer)
{
	int frames = 0;
	while (producer.process().waitForReadyRead(0) || producer.process().canReadLine())
	{
		while (producer.process().canReadLine())
		{
			if (producer.process().readLine().startsWith("sent"))
			{
				++frames;
			}
		}
	}
	return frames;
}

struct Figures
{
	double seconds{0};
	int producerFrames{0};
	int updates{0};
	qint64 bytes{0};
	double cpu{0};
	double consoleCpu{0};
};

// One update at a time, as a console keeps its screen current; empty updates do not count.
bool pullUpdates(ServerTest::Console& console, int milliseconds, Figures* figures)
{
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < milliseconds)
	{
		console.requestUpdate(true, Width, Height);
		QByteArray pixels;
		if (console.readRawUpdate(pixels) == false)
		{
			return false;
		}
		if (figures && pixels.isEmpty() == false)
		{
			++figures->updates;
			figures->bytes += pixels.size();
		}
	}
	if (figures)
	{
		figures->seconds = double(timer.nsecsElapsed()) / 1e9;
	}
	return true;
}

bool measure(PortalTest::Producer& producer, ServerTest::ServerRun& server, ServerTest::Console& console,
			 const QByteArray& mode, int seconds, Figures& figures)
{
	if (producer.command("run " + mode + ' ' + QByteArray::number(FramesPerSecond)) == false ||
		pullUpdates(console, WarmUpTime, nullptr) == false)
	{
		return false;
	}
	sentFrames(producer);
	const auto pid = server.process().processId();
	const auto cpuBefore = processorSeconds(pid);
	const auto consoleCpuBefore = ownCpuSeconds();
	const auto ok = pullUpdates(console, seconds * 1000, &figures);
	const auto cpuAfter = processorSeconds(pid);
	figures.consoleCpu = ownCpuSeconds() - consoleCpuBefore;
	figures.producerFrames = sentFrames(producer);
	figures.cpu = cpuAfter - cpuBefore;
	// the update asked for last may arrive after the stop: take it before the next run
	return producer.command("run stop") && ok && cpuBefore >= 0 && cpuAfter >= 0;
}

void printFigures(const char* name, const Figures& figures)
{
	printf("%-14s %5.1f frames/s sent  %5.1f updates/s received  %6.1f MB/s  talvo-server CPU %5.1f %% of one core"
		   " (%6.2f ms/update)  console CPU %5.1f %%\n",
		   name, figures.producerFrames / figures.seconds, figures.updates / figures.seconds,
		   double(figures.bytes) / 1e6 / figures.seconds, 100.0 * figures.cpu / figures.seconds,
		   figures.updates > 0 ? 1000.0 * figures.cpu / figures.updates : 0.0,
		   100.0 * figures.consoleCpu / figures.seconds);
}

}


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);
	const auto seconds = argc > 1 ? qBound(1, atoi(argv[1]), MaximumSeconds) : DefaultSeconds;

	const auto missing = PortalTest::Bench::missingPrograms();
	if (missing.isEmpty() == false)
	{
		fprintf(stderr, "missing: %s\n", qPrintable(missing.join(QStringLiteral(", "))));
		return 1;
	}
	PortalTest::Bench bench;
	if (bench.start() == false)
	{
		fprintf(stderr, "the portal test bench did not start\n");
		return 1;
	}
	auto* producer = bench.startTestProducer(Width, Height);
	if (producer == nullptr)
	{
		fprintf(stderr, "the test producer did not start\n");
		return 1;
	}

	// talvo-server chooses the Wayland VNC server for a Wayland session outside logind
	ServerTest::ServerRun server;
	server.setMethod(ServerTest::Method::KeyFile);
	server.setValue(QStringLiteral("Logging/LogLevel"), 3);
	server.setValue(QStringLiteral("VncServer/Plugin"), QString());
	server.setEnvironment(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
	server.setEnvironment(QStringLiteral("XDG_SESSION_ID"), QString());
	server.setEnvironment(QStringLiteral("SSH_CLIENT"), QString());
	server.setEnvironment(QStringLiteral("SSH_CONNECTION"), QString());
	server.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bench.busAddress());
	server.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), bench.runtimeDirectory());
	const auto key = server.installKey(KeyName);
	if (server.start() == false || bench.waitForPortalCalls(QStringLiteral("OpenPipeWireRemote"), 1) == false)
	{
		fprintf(stderr, "talvo-server did not start its portal session\n");
		return 1;
	}

	ServerTest::Console console;
	QByteArray serverInit;
	if (console.logOnWithKey(server.serverPort(), KeyName, key, serverInit) == false ||
		qFromBigEndian<quint16>(serverInit.constData()) != Width ||
		qFromBigEndian<quint16>(serverInit.constData() + 2) != Height)
	{
		fprintf(stderr, "the console could not log on to a %dx%d screen\n", Width, Height);
		return 1;
	}
	console.sendEncodings({0});

	// the stream has reached the server once its first pixel is no longer black
	if (producer->command("fill ff0000") == false)
	{
		return 1;
	}
	const QDeadlineTimer streaming(StreamTimeout);
	for (;;)
	{
		if (producer->command("send") == false || streaming.hasExpired())
		{
			fprintf(stderr, "no frame of the stream reached the console\n");
			return 1;
		}
		console.requestUpdate(false, Width, Height);
		QByteArray pixels;
		if (console.readRawUpdate(pixels) == false)
		{
			fprintf(stderr, "the console's update failed\n");
			return 1;
		}
		if (pixels.size() >= 4 && (pixels.at(0) != 0 || pixels.at(1) != 0 || pixels.at(2) != 0))
		{
			break;
		}
	}
	if (producer->command("fill 000000") == false || producer->command("send") == false)
	{
		return 1;
	}

	Figures square;
	Figures full;
	if (measure(*producer, server, console, "square", seconds, square) == false)
	{
		fprintf(stderr, "the square run failed\n");
		return 1;
	}
	if (measure(*producer, server, console, "full", seconds, full) == false)
	{
		fprintf(stderr, "the full-screen run failed\n");
		return 1;
	}

	printf("%dx%d BGRx stream at %d frames/s through talvo-server (Wayland VNC server), raw encoding,"
		   " %d s per run\n", Width, Height, FramesPerSecond, seconds);
	printFigures("moving square", square);
	printFigures("every pixel", full);
	return 0;
}
