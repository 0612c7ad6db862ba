// Full framebuffer updates of a changing 1280x800 screen, pulled straight from the VNC server and through
// talvo-server (which relays it through its foreign VNC server plugin) in interleaved rounds, for the VNC
// servers x11vnc (on an Xvfb display) and TigerVNC's Xvnc and the encodings raw, ZRLE and Tight. Prints for
// each round the throughput ratio of the relayed updates to the direct ones, then per server and encoding
// the smallest, median and largest ratio, and the processor time per update of talvo-server and of the VNC
// server producing the update (from the kernel's counters of their threads), with the load average.
// Usage: talvo-proxy-benchmark [updates per round, default 20] [rounds, default 5]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ServerTestSupport.h"
#include "StudentVncServers.h"
#include "ThreadActivity.h"
#include "VariantArrayMessage.h"
#include "VncClientProtocol.h"

namespace {

using StudentVncServers::Kind;
using StudentVncServers::StudentScreen;

const QSize ScreenSize(1280, 800);
constexpr int DefaultUpdates = 20;
constexpr int DefaultRounds = 5;
constexpr int MaximumUpdates = 10000;
constexpr int MaximumRounds = 100;
constexpr int WarmUpUpdates = 2;
// the screen shows these in turn, one per update
constexpr int FrameCount = 6;
constexpr int PollInterval = 100;
const QByteArray VncPassword = QByteArrayLiteral("bench#42");
const QString KeyName = QStringLiteral("teachers");
constexpr char FeatureMessageType = 41;

struct Encoding
{
	const char* name;
	QList<qint32> encodings;
};

// what consoles ask for: Tight with JPEG quality 7 and compression level 3, as a console's high quality does
const std::vector<Encoding> Encodings{
	{"raw", {0}},
	{"ZRLE", {16}},
	{"Tight", {7, -256 + 3, -32 + 7}},
};

QString loadAverage()
{
	QFile file(QStringLiteral("/proc/loadavg"));
	return file.open(QFile::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' ')) : QString();
}

// A desktop that changes all over from one frame to the next: a gradient, solid windows and a photo-like
// area, so that each encoding has the kinds of content it is made for.
QImage frame(int index)
{
	QImage image(ScreenSize, QImage::Format_RGB32);
	QRandomGenerator random(quint32(index + 1));
	for (int y = 0; y < image.height(); ++y)
	{
		auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
		for (int x = 0; x < image.width(); ++x)
		{
			line[x] = qRgb((x + index * 40) & 0xFF, (y + index * 25) & 0xFF, ((x + y) / 8 + index * 60) & 0xFF);
		}
	}
	for (int window = 0; window < 8; ++window)
	{
		const QRect area(int(random.bounded(ScreenSize.width() - 300)), int(random.bounded(ScreenSize.height() - 200)),
						 200 + int(random.bounded(100)), 120 + int(random.bounded(80)));
		const auto colour = qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
		for (int y = area.top(); y <= area.bottom(); ++y)
		{
			auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
			for (int x = area.left(); x <= area.right(); ++x)
			{
				// a text-like pattern in the window
				line[x] = ((x / 3 + y / 5) % 7 == 0) ? qRgb(0, 0, 0) : colour;
			}
		}
	}
	const QRect photo(100 + index * 50, 100 + index * 30, 400, 300);
	for (int y = photo.top(); y <= photo.bottom(); ++y)
	{
		auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
		int value = int(random.bounded(256));
		for (int x = photo.left(); x <= photo.right(); ++x)
		{
			value = qBound(0, value + int(random.bounded(33)) - 16, 255);
			line[x] = qRgb(value, (value + y) & 0xFF, (value * 3 + x) & 0xFF);
		}
	}
	return image;
}

// The console's end of an RFB connection after its handshake: the client engine reads it as if it had
// made the handshake itself, from a replayed plain one ending in the real ServerInit. The engine's own
// writes belong to that replay and go nowhere.
class ReplayedHandshakeDevice : public QIODevice
{
public:
	ReplayedHandshakeDevice(QTcpSocket* socket, const QByteArray& serverInit) :
		m_socket(socket),
		m_replay(QByteArrayLiteral("RFB 003.008\n") + QByteArray::fromHex("0101") + QByteArray(4, 0) + serverInit)
	{
		open(QIODevice::ReadWrite | QIODevice::Unbuffered);
	}

	bool isSequential() const override
	{
		return true;
	}

	qint64 bytesAvailable() const override
	{
		return QIODevice::bytesAvailable() + (m_replay.size() - m_replayed) + m_socket->bytesAvailable();
	}

	// bytes of the real connection taken so far
	qint64 taken() const
	{
		return m_taken;
	}

protected:
	qint64 readData(char* data, qint64 maxSize) override
	{
		const auto replayed = qMin(maxSize, qint64(m_replay.size() - m_replayed));
		memcpy(data, m_replay.constData() + m_replayed, size_t(replayed));
		m_replayed += replayed;
		const auto received = replayed < maxSize ? qMax<qint64>(0, m_socket->read(data + replayed, maxSize - replayed)) : 0;
		m_taken += received;
		return replayed + received;
	}

	qint64 skipData(qint64 maxSize) override
	{
		const auto skipped = qMax<qint64>(0, m_socket->skip(maxSize));
		m_taken += skipped;
		return skipped;
	}

	qint64 writeData(const char*, qint64 size) override
	{
		return size;
	}

private:
	QTcpSocket* m_socket;
	QByteArray m_replay;
	qsizetype m_replayed{0};
	qint64 m_taken{0};
};

// One console: its socket and the engine that finds where the server's messages end.
class Viewer
{
public:
	bool connectDirectly(int port)
	{
		if (m_console.connectTo(port) == false)
		{
			return false;
		}
		VncClientProtocol protocol(&m_console.socket(), VncPassword);
		protocol.start();
		const QDeadlineTimer deadline(ServerTest::ReadTimeout);
		while (protocol.state() != VncClientProtocol::State::Running)
		{
			if (deadline.hasExpired() || m_console.socket().state() != QAbstractSocket::ConnectedState)
			{
				return false;
			}
			m_console.socket().waitForReadyRead(PollInterval);
			while (protocol.read())
			{
			}
		}
		return attach(protocol.serverInitMessage());
	}

	bool logOn(int port, const Crypto::PrivateKey& key)
	{
		QByteArray serverInit;
		return m_console.logOnWithKey(port, KeyName, key, serverInit) && attach(serverInit);
	}

	void setEncodings(const QList<qint32>& encodings)
	{
		m_console.sendEncodings(encodings);
	}

	// One full update, as a console asks for the whole screen; the bytes it took.
	qint64 pullUpdate()
	{
		const auto before = m_device->taken();
		m_console.requestUpdate(false, quint16(ScreenSize.width()), quint16(ScreenSize.height()));
		const QDeadlineTimer deadline(ServerTest::ReadTimeout);
		for (;;)
		{
			// only an update answers the request; other messages are passed over
			while (m_device->bytesAvailable() > 0)
			{
				if (m_current.has_value() == false)
				{
					const auto type = m_device->peek(1);
					// talvo-server's own messages to the console
					if (type == QByteArray(1, FeatureMessageType))
					{
						if (skipFeatureMessage() == false)
						{
							break;
						}
						continue;
					}
					m_current = type == QByteArray(1, 0);
				}
				if (m_engine->receiveMessage() == false)
				{
					break;
				}
				if (std::exchange(m_current, std::nullopt).value())
				{
					return m_device->taken() - before;
				}
			}
			if (deadline.hasExpired() || m_console.socket().state() != QAbstractSocket::ConnectedState)
			{
				return -1;
			}
			m_console.socket().waitForReadyRead(PollInterval);
		}
	}

private:
	bool skipFeatureMessage()
	{
		// the type byte goes back while the rest is incomplete
		VariantArrayMessage message(m_device.get());
		m_device->startTransaction();
		m_device->read(1);
		if (message.isReadyForReceive() == false || message.receive() == false)
		{
			m_device->rollbackTransaction();
			return false;
		}
		m_device->commitTransaction();
		return true;
	}

	bool attach(const QByteArray& serverInit)
	{
		m_device = std::make_unique<ReplayedHandshakeDevice>(&m_console.socket(), serverInit);
		m_engine = std::make_unique<VncClientProtocol>(m_device.get(), QByteArray());
		m_engine->setLastMessageKept(false);
		m_engine->start();
		while (m_engine->read())
		{
		}
		return m_engine->state() == VncClientProtocol::State::Running &&
			   m_engine->framebufferWidth() == ScreenSize.width() && m_engine->framebufferHeight() == ScreenSize.height();
	}

	ServerTest::Console m_console;
	std::unique_ptr<ReplayedHandshakeDevice> m_device;
	std::unique_ptr<VncClientProtocol> m_engine;
	// whether the message being read is an update, once its type is known
	std::optional<bool> m_current;
};

struct Figures
{
	qint64 nanoseconds{0};
	qint64 bytes{0};
	int updates{0};
	qint64 producerNanoseconds{0};
	qint64 relayNanoseconds{0};

	void add(const Figures& other)
	{
		nanoseconds += other.nanoseconds;
		bytes += other.bytes;
		updates += other.updates;
		producerNanoseconds += other.producerNanoseconds;
		relayNanoseconds += other.relayNanoseconds;
	}

	double rate() const
	{
		return nanoseconds > 0 ? double(updates) / double(nanoseconds) : 0;
	}
};

// The screen changes before each update, outside the measured time; the producer's processor time counts
// from the request to the end of the update, talvo-server's over the whole round (it has nothing else to do).
bool pullRound(Viewer& viewer, StudentScreen& screen, const std::vector<QImage>& frames, int& frameIndex,
			   int updates, qint64 relayProcessId, Figures& figures)
{
	ThreadActivity relay(relayProcessId);
	relay.start();
	QElapsedTimer timer;
	for (int i = 0; i < updates; ++i)
	{
		screen.display().setRootImage(frames.at(size_t(frameIndex++ % FrameCount)));
		ThreadActivity producer(screen.serverProcessId());
		producer.start();
		timer.start();
		const auto bytes = viewer.pullUpdate();
		const auto elapsed = timer.nsecsElapsed();
		producer.sample();
		if (bytes <= 0)
		{
			return false;
		}
		figures.nanoseconds += elapsed;
		figures.bytes += bytes;
		figures.producerNanoseconds += producer.total().runNanoseconds;
		++figures.updates;
	}
	relay.sample();
	figures.relayNanoseconds += relay.total().runNanoseconds;
	return true;
}

struct Result
{
	QString server;
	const char* encoding;
	Figures direct;
	Figures proxied;
	std::vector<double> ratios;
};

bool measure(Kind kind, int updates, int rounds, const std::vector<QImage>& frames, std::vector<Result>& results)
{
	StudentScreen screen(kind, ScreenSize, VncPassword);
	if (screen.isValid() == false)
	{
		fprintf(stderr, "could not start %s: %s\n", qPrintable(StudentVncServers::kindName(kind)), qPrintable(screen.error()));
		return false;
	}

	ServerTest::ServerRun server;
	server.setMethod(ServerTest::Method::KeyFile);
	server.setValue(QStringLiteral("Logging/LogLevel"), 3);
	const auto key = server.installKey(KeyName);
	if (server.useForeignVncServer(screen.port(), VncPassword) == false || server.start() == false)
	{
		fprintf(stderr, "talvo-server did not start\n");
		return false;
	}

	Viewer direct;
	Viewer proxied;
	if (direct.connectDirectly(screen.port()) == false || proxied.logOn(server.serverPort(), key) == false)
	{
		fprintf(stderr, "could not connect the consoles to %s\n", qPrintable(StudentVncServers::kindName(kind)));
		return false;
	}

	const auto relayProcessId = server.process().processId();
	for (const auto& encoding : Encodings)
	{
		Result result{StudentVncServers::kindName(kind), encoding.name, {}, {}, {}};
		direct.setEncodings(encoding.encodings);
		proxied.setEncodings(encoding.encodings);

		int frameIndex = 0;
		Figures warmUp;
		if (pullRound(direct, screen, frames, frameIndex, WarmUpUpdates, relayProcessId, warmUp) == false ||
			pullRound(proxied, screen, frames, frameIndex, WarmUpUpdates, relayProcessId, warmUp) == false)
		{
			fprintf(stderr, "warm-up failed: %s %s\n", qPrintable(result.server), encoding.name);
			return false;
		}

		for (int round = 0; round < rounds; ++round)
		{
			// each starts every other round, so that a drift of the machine's load weighs on both alike
			Figures directRound;
			Figures proxiedRound;
			const auto start = frameIndex;
			for (const bool proxiedFirst : {round % 2 == 1, round % 2 == 0})
			{
				frameIndex = start;
				auto& viewer = proxiedFirst ? proxied : direct;
				auto& figures = proxiedFirst ? proxiedRound : directRound;
				if (pullRound(viewer, screen, frames, frameIndex, updates, relayProcessId, figures) == false)
				{
					fprintf(stderr, "an update failed: %s %s round %d\n", qPrintable(result.server), encoding.name, round + 1);
					return false;
				}
			}
			result.ratios.push_back(proxiedRound.rate() / directRound.rate());
			printf("%-7s %-6s round %d: direct %7.2f updates/s, through talvo-server %7.2f updates/s, ratio %.3f\n",
				   qPrintable(result.server), encoding.name, round + 1, directRound.rate() * 1e9,
				   proxiedRound.rate() * 1e9, result.ratios.back());
			fflush(stdout);
			result.direct.add(directRound);
			result.proxied.add(proxiedRound);
		}
		results.push_back(result);
	}
	return true;
}

}


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);
	if (qEnvironmentVariableIsEmpty("TALVO_BUILD_DIR"))
	{
		qputenv("TALVO_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
	}
	const auto updates = qBound(1, argc > 1 ? atoi(argv[1]) : DefaultUpdates, MaximumUpdates);
	const auto rounds = qBound(1, argc > 2 ? atoi(argv[2]) : DefaultRounds, MaximumRounds);

	for (const auto kind : {Kind::X11Vnc, Kind::Xvnc})
	{
		const auto missing = StudentVncServers::missingPrograms(kind);
		if (missing.isEmpty() == false)
		{
			fprintf(stderr, "missing programs: %s\n", qPrintable(missing));
			return 1;
		}
	}

	std::vector<QImage> frames;
	for (int i = 0; i < FrameCount; ++i)
	{
		frames.push_back(frame(i));
	}

	const auto loadAtStart = loadAverage();
	printf("full updates of a changing %dx%d screen, %d updates per round, %d rounds, %d cores, load average %s\n",
		   ScreenSize.width(), ScreenSize.height(), updates, rounds, QThread::idealThreadCount(), qPrintable(loadAtStart));
	fflush(stdout);

	std::vector<Result> results;
	for (const auto kind : {Kind::X11Vnc, Kind::Xvnc})
	{
		if (measure(kind, updates, rounds, frames, results) == false)
		{
			return 1;
		}
	}

	printf("\n%-7s %-6s %9s %10s %10s %7s %7s %7s %7s %12s %12s %12s\n", "server", "coding", "KB/update", "direct/s",
		   "relayed/s", "min", "median", "max", "all", "talvo ms/upd", "server relay", "server direct");
	for (auto& result : results)
	{
		std::sort(result.ratios.begin(), result.ratios.end());
		const auto perUpdate = [](qint64 nanoseconds, const Figures& figures) {
			return double(nanoseconds) / 1e6 / qMax(1, figures.updates);
		};
		printf("%-7s %-6s %9.0f %10.2f %10.2f %7.3f %7.3f %7.3f %7.3f %12.2f %12.2f %12.2f\n", qPrintable(result.server),
			   result.encoding, double(result.proxied.bytes) / 1024.0 / qMax(1, result.proxied.updates),
			   result.direct.rate() * 1e9, result.proxied.rate() * 1e9, result.ratios.front(),
			   result.ratios[result.ratios.size() / 2], result.ratios.back(), result.proxied.rate() / result.direct.rate(),
			   perUpdate(result.proxied.relayNanoseconds, result.proxied),
			   perUpdate(result.proxied.producerNanoseconds, result.proxied),
			   perUpdate(result.direct.producerNanoseconds, result.direct));
	}
	printf("(ratios: relayed throughput over direct, per round; ms/upd: processor time per update of talvo-server, and of\n"
		   " the VNC server producing it for talvo-server and for the direct console)\n");
	printf("load average at the start %s, at the end %s\n", qPrintable(loadAtStart), qPrintable(loadAverage()));
	return 0;
}
