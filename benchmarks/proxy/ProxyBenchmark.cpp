// Pulls full framebuffer updates of a 1920x1080 test screen straight from a test VNC server and through
// talvo-server in alternating rounds, and prints throughput and time per update of both, the ratio of
// each round and the smallest, median and largest ratio.
// Usage: talvo-proxy-benchmark [updates per round, default 40] [rounds, default 5]
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ServerTestSupport.h"
#include "VncClientProtocol.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int DefaultUpdates = 40;
constexpr int DefaultRounds = 5;
const QByteArray DirectPassword = QByteArrayLiteral("bench123");

struct Figures
{
	qint64 nanoseconds{0};
	qint64 bytes{0};
	int updates{0};
};

// Requests one full update at a time, as a console does while it keeps its screen current.
bool pullUpdates(ServerTest::Console& console, int count, Figures& figures)
{
	console.sendEncodings({0});
	QElapsedTimer timer;
	for (int i = 0; i < count; ++i)
	{
		timer.start();
		console.requestUpdate(false, Width, Height);
		QByteArray pixels;
		if (console.readRawUpdate(pixels) == false || pixels.size() != qint64(Width) * Height * 4)
		{
			return false;
		}
		figures.nanoseconds += timer.nsecsElapsed();
		figures.bytes += pixels.size();
		++figures.updates;
	}
	return true;
}

bool connectDirectly(ServerTest::Console& console, int port)
{
	if (console.connectTo(port) == false)
	{
		return false;
	}

	VncClientProtocol protocol(&console.socket(), DirectPassword);
	protocol.start();
	const QDeadlineTimer deadline(ServerTest::ReadTimeout);
	while (protocol.state() != VncClientProtocol::State::Running)
	{
		if (deadline.hasExpired() || console.socket().state() != QAbstractSocket::ConnectedState)
		{
			return false;
		}
		console.socket().waitForReadyRead(100);
		while (protocol.read())
		{
		}
	}
	return true;
}

void printFigures(const char* name, const Figures& figures)
{
	const auto seconds = double(figures.nanoseconds) / 1e9;
	printf("%-16s %6d updates  %8.1f MB/s  %7.2f updates/s  %7.2f ms/update\n", name, figures.updates,
		   double(figures.bytes) / 1e6 / seconds, figures.updates / seconds,
		   double(figures.nanoseconds) / 1e6 / figures.updates);
}

}


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);
	const auto updates = argc > 1 ? qMax(1, atoi(argv[1])) : DefaultUpdates;
	const auto rounds = argc > 2 ? qMax(1, atoi(argv[2])) : DefaultRounds;

	// (a) the stand-alone test VNC server
	const auto directPort = RfbTestSupport::freePort();
	QProcess direct;
	direct.start(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/test-vnc-server"),
				 {QString::number(directPort), QString::number(Width), QString::number(Height),
				  QString::fromLatin1(DirectPassword)});
	if (direct.waitForReadyRead(ServerTest::StartTimeout) == false)
	{
		fprintf(stderr, "test-vnc-server did not start\n");
		return 1;
	}

	// (b) talvo-server running the test plugin with a screen of the same size and pattern
	ServerTest::ServerRun server;
	server.setMethod(ServerTest::Method::KeyFile);
	server.setValue(QStringLiteral("Logging/LogLevel"), 3);
	server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"), QStringLiteral("%1x%2").arg(Width).arg(Height));
	const auto key = server.installKey(QStringLiteral("bench"));
	if (server.start() == false)
	{
		fprintf(stderr, "talvo-server did not start\n");
		return 1;
	}

	ServerTest::Console directConsole;
	ServerTest::Console proxiedConsole;
	QByteArray serverInit;
	if (connectDirectly(directConsole, directPort) == false ||
		proxiedConsole.logOnWithKey(server.serverPort(), QStringLiteral("bench"), key, serverInit) == false)
	{
		fprintf(stderr, "could not connect the consoles\n");
		return 1;
	}

	// warm both paths up before measuring
	Figures warmUp;
	if (pullUpdates(directConsole, 2, warmUp) == false || pullUpdates(proxiedConsole, 2, warmUp) == false)
	{
		fprintf(stderr, "warm-up failed\n");
		return 1;
	}

	// alternating rounds even out what else the machine does meanwhile
	const auto rate = [](const Figures& figures) {
		return double(figures.updates) / double(figures.nanoseconds);
	};
	Figures directFigures;
	Figures proxiedFigures;
	std::vector<double> ratios;
	for (int round = 0; round < rounds; ++round)
	{
		Figures directRound;
		Figures proxiedRound;
		if (pullUpdates(directConsole, updates, directRound) == false ||
			pullUpdates(proxiedConsole, updates, proxiedRound) == false)
		{
			fprintf(stderr, "an update failed in round %d\n", round);
			return 1;
		}
		ratios.push_back(100.0 * rate(proxiedRound) / rate(directRound));
		printf("round %d: throughput ratio %.1f %%\n", round + 1, ratios.back());
		for (auto* total : {&directFigures, &proxiedFigures})
		{
			const auto& part = total == &directFigures ? directRound : proxiedRound;
			total->nanoseconds += part.nanoseconds;
			total->bytes += part.bytes;
			total->updates += part.updates;
		}
	}
	std::sort(ratios.begin(), ratios.end());

	printf("full framebuffer updates of %dx%d, 32 bits per pixel, raw encoding\n", Width, Height);
	printFigures("direct", directFigures);
	printFigures("through server", proxiedFigures);

	printf("throughput ratio  min %.1f %%  median %.1f %%  max %.1f %%  (all rounds together %.1f %%)\n",
		   ratios.front(), ratios[ratios.size() / 2], ratios.back(), 100.0 * rate(proxiedFigures) / rate(directFigures));
	printf("added latency     %.2f ms/update\n",
		   (double(proxiedFigures.nanoseconds) / proxiedFigures.updates -
			double(directFigures.nanoseconds) / directFigures.updates) / 1e6);

	direct.terminate();
	direct.waitForFinished(RfbTestSupport::StopTimeout);
	return 0;
}
