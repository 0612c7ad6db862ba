// Runs a classroom on this machine: N talvo-servers with the offscreen VNC server, each its own computer by
// session id, and this process as the console with one computer control interface per server. Prints the
// CPU time and resident memory of the console and of every server and the frames each interface received.
// Usage: talvo-classroom-benchmark N [SECONDS=10]

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>

#include "ClassroomRig.h"
#include "Computer.h"
#include "ComputerControlInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

using namespace ClassroomRig;

constexpr int DefaultWindowSeconds = 10;
constexpr int MaximumWindowSeconds = 3600;
constexpr int ConnectTimeoutBase = 30000;
constexpr int ConnectTimeoutPerComputer = 1000;

const auto ThumbnailSize = QSize(160, 120);
const auto KeyName = QStringLiteral("classroom-benchmark");


struct Station
{
	ComputerControlInterface* interface{nullptr};
	qint64 frames{0};
};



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
	if (makeKeyPair(run, KeyName) == false || writeConfiguration(run) == false)
	{
		return 1;
	}

	sandboxOwnEnvironment(run, KeyName);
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
