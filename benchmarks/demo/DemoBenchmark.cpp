// The demonstration of an animated screen on two presenters: the test VNC server plugin's 1920x1080 screen
// in a real talvo-server, and a 1280x800 X display that this program keeps changing, served by x11vnc
// through talvo-server's foreign VNC server plugin. On each, talvo-cli starts a demo server, which is
// measured with no viewer (before any came, and once they all had left), with 1, 10 and 30 viewers, and
// against as many viewers straight on the talvo-server, where each console's updates are encoded apart.
// For each it prints the CPU share of the demo server's worker, of talvo-server (with its VNC server
// plugin) and of x11vnc, the frames per second per viewer, the bytes per second the worker and
// talvo-server wrote, the demo server's lag restarts and the largest and mean bytes in its queue; then
// the queue's bytes over time, one figure a second.
// Usage: talvo-demo-benchmark [seconds per measurement, default 10]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <unistd.h>

#include "AuthenticationCredentials.h"
#include "CliSandbox.h"
#include "ConfigurationTestEnvironment.h"
#include "ServerTestSupport.h"
#include "StudentVncServers.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestViewers.h"
#include "ThreadActivity.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString DemoServerUid = QStringLiteral("{e4b6e743-1f5b-491d-9364-e091086200f4}");
constexpr int DefaultSeconds = 10;
constexpr int MaximumSeconds = 600;
constexpr int ConnectTimeout = 60000;
constexpr int WarmUpTime = 2000;
// longer than the demo server waits for a viewer before it leaves the VNC server alone
constexpr int RestWaitTime = 15000;
constexpr int SampleInterval = 250;
constexpr int QueueReportInterval = 1000;
const QList<int> ViewerCounts{1, 10, 30};
const QSize X11VncScreenSize(1280, 800);
constexpr int AnimationInterval = 50;
constexpr int AnimationFrames = 16;
const QByteArray VncPassword = QByteArrayLiteral("demo1234");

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

// The demo server's queue as it reported it, a figure a second, in bytes.
QList<qint64> queueReports(const QByteArray& log)
{
	static const QRegularExpression report(QStringLiteral("demo queue: messages \\d+ bytes (\\d+)"));
	QList<qint64> bytes;
	auto match = report.globalMatch(QString::fromUtf8(log));
	while (match.hasNext())
	{
		bytes.append(match.next().captured(1).toLongLong());
	}
	return bytes;
}

struct Figures
{
	double workerCpu{0};
	double serverCpu{0};
	std::optional<double> x11vncCpu;
	double framesPerViewer{0};
	double workerBytes{0};
	double serverBytes{0};
	int restarts{0};
	int connected{0};
	QList<qint64> queue;
};

double cpuShare(const ThreadActivity& activity, double seconds)
{
	return double(activity.total().runNanoseconds) / 1e7 / seconds;
}

// What a presenter's processes did in seconds while the viewers (if any) watched.
class Presenter
{
public:
	ServerTest::ServerRun& server()
	{
		return m_server;
	}

	qint64 serverPid{0};
	qint64 workerPid{0};
	qint64 x11vncPid{0};
	int demoPort{0};

	void measure(int seconds, Figures& figures, TestViewers* viewers, int count)
	{
		ThreadActivity worker(workerPid);
		ThreadActivity server(serverPid);
		ThreadActivity x11vnc(x11vncPid);
		for (auto* activity : {&worker, &server, &x11vnc})
		{
			activity->start();
		}
		const auto framesAtStart = viewers ? viewers->totalFrames() : 0;
		const auto workerBytesAtStart = writtenBytes(workerPid);
		const auto serverBytesAtStart = writtenBytes(serverPid);
		const auto logAtStart = m_server.workerLog(DemoServerUid);
		const auto restartsAtStart = logAtStart.count("restarting due to lagging or reconnected client");
		const auto queueAtStart = queueReports(logAtStart).size();

		QElapsedTimer timer;
		timer.start();
		while (timer.elapsed() < qint64(seconds) * 1000)
		{
			QTest::qWait(SampleInterval);
			for (auto* activity : {&worker, &server, &x11vnc})
			{
				activity->sample();
			}
		}
		const auto elapsed = double(timer.elapsed()) / 1000;

		const auto log = m_server.workerLog(DemoServerUid);
		figures.connected = viewers ? viewers->countInState(ComputerControlInterface::State::Connected) : 0;
		figures.framesPerViewer = viewers ? double(viewers->totalFrames() - framesAtStart) / elapsed / count : 0;
		figures.workerCpu = cpuShare(worker, elapsed);
		figures.serverCpu = cpuShare(server, elapsed);
		figures.x11vncCpu = x11vncPid > 0 ? std::optional<double>(cpuShare(x11vnc, elapsed)) : std::nullopt;
		figures.workerBytes = double(writtenBytes(workerPid) - workerBytesAtStart) / elapsed;
		figures.serverBytes = double(writtenBytes(serverPid) - serverBytesAtStart) / elapsed;
		figures.restarts = int(log.count("restarting due to lagging or reconnected client") - restartsAtStart);
		figures.queue = queueReports(log).mid(queueAtStart);
	}

private:
	ServerTest::ServerRun m_server;

};

void print(const QString& presenter, const char* mode, int count, const Figures& figures)
{
	qint64 largest = 0;
	qint64 sum = 0;
	for (const auto bytes : figures.queue)
	{
		largest = qMax(largest, bytes);
		sum += bytes;
	}
	const auto mean = figures.queue.isEmpty() ? 0.0 : double(sum) / double(figures.queue.size());
	const auto x11vnc = figures.x11vncCpu ? QString::number(*figures.x11vncCpu, 'f', 1) : QStringLiteral("-");
	printf("%-10s %-9s %7d %9d %11.1f %11.1f %11s %9.1f %11.2f %11.2f %8d %13.1f %13.1f\n", qPrintable(presenter), mode,
		   count, figures.connected, figures.workerCpu, figures.serverCpu, qPrintable(x11vnc), figures.framesPerViewer,
		   figures.workerBytes / 1e6, figures.serverBytes / 1e6, figures.restarts, double(largest) / 1e6, mean / 1e6);
	fflush(stdout);
}

QString queueSeries(const QList<qint64>& queue)
{
	QStringList figures;
	for (const auto bytes : queue)
	{
		figures.append(QString::number(double(bytes) / 1e6, 'f', 1));
	}
	return figures.join(QLatin1Char(' '));
}

// Pictures of a changing desktop: smooth colours, as a photo or a video has them, that move a little from
// one to the next, so that the VNC server sends them as JPEG as it would such a screen.
QList<QImage> animationFrames(QSize size)
{
	QList<QImage> frames;
	for (int frame = 0; frame < AnimationFrames; ++frame)
	{
		QImage image(size, QImage::Format_RGB32);
		for (int y = 0; y < size.height(); ++y)
		{
			auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
			for (int x = 0; x < size.width(); ++x)
			{
				line[x] = qRgb((x + frame * 16) % 256, (y + frame * 8) % 256, ((x + y) / 2 + frame * 4) % 256);
			}
		}
		frames.append(image);
	}
	return frames;
}

// Starts a demo server on the presenter's talvo-server through talvo-cli; false with a reason on stderr.
bool startDemoServer(Presenter& presenter, const Crypto::PrivateKey& key, const QByteArray& token, CliSandbox& cli)
{
	const auto keyDirectory = cli.filePath(QStringLiteral("keys/private/") + KeyName);
	presenter.demoPort = RfbTestSupport::freePort();
	if (cli.isValid() == false || QDir().mkpath(keyDirectory) == false || key.toPEMFile(keyDirectory + QStringLiteral("/key")) == false ||
		QFile::setPermissions(keyDirectory + QStringLiteral("/key"), QFile::ReadOwner | QFile::WriteOwner) == false)
	{
		fprintf(stderr, "could not prepare talvo-cli\n");
		return false;
	}
	cli.setValue(QStringLiteral("Authentication/Method"), int(ServerTest::Method::KeyFile));
	cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), cli.filePath(QStringLiteral("keys/private")));
	cli.setValue(QStringLiteral("Network/DemoServerPort"), presenter.demoPort);

	const auto host = QStringLiteral("127.0.0.1:%1").arg(presenter.server().serverPort());
	const auto result = cli.run({QStringLiteral("feature"), QStringLiteral("start"), host, QStringLiteral("DemoServer"),
								 QStringLiteral("{\"demoAccessToken\":\"%1\"}").arg(QString::fromLatin1(token))});
	presenter.serverPid = presenter.server().process().processId();
	QElapsedTimer waiting;
	waiting.start();
	while ((presenter.workerPid == 0 || RfbTestSupport::listensOn(presenter.workerPid, presenter.demoPort) == false) &&
		   waiting.elapsed() < ConnectTimeout)
	{
		QTest::qWait(50);
		presenter.workerPid = workerOf(presenter.serverPid);
	}
	if (result.output != "[OK]\n" || presenter.workerPid == 0)
	{
		fprintf(stderr, "could not start the demo server: %s\n", result.error.constData());
		return false;
	}
	return true;
}

void runPresenter(const QString& name, Presenter& presenter, const Crypto::PrivateKey& key, const QByteArray& token,
				  int seconds, QList<QPair<QString, QList<qint64>>>& series)
{
	CliSandbox cli({QStringLiteral("linux-platform"), QStringLiteral("demo")});
	if (startDemoServer(presenter, key, token, cli) == false)
	{
		return;
	}

	AuthenticationCredentials tokenCredentials;
	tokenCredentials.setToken(token);
	AuthenticationCredentials keyCredentials;
	keyCredentials.setPrivateKey(key);
	keyCredentials.setAuthenticationKeyName(KeyName);

	const auto rest = [&](const char* mode) {
		QTest::qWait(RestWaitTime);
		Figures figures;
		presenter.measure(seconds, figures, nullptr, 0);
		print(name, mode, 0, figures);
		series.append({name + QLatin1Char(' ') + QLatin1String(mode), figures.queue});
	};

	rest("no viewer");
	for (const auto count : ViewerCounts)
	{
		for (const auto demo : {true, false})
		{
			if (demo)
			{
				TalvoCore::authenticationCredentials() = tokenCredentials;
			}
			else
			{
				TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
				TalvoCore::authenticationCredentials() = keyCredentials;
			}
			TestViewers viewers;
			viewers.start(QStringLiteral("127.0.0.1"), demo ? presenter.demoPort : presenter.server().serverPort(), count);
			QElapsedTimer connecting;
			connecting.start();
			while (viewers.countInState(ComputerControlInterface::State::Connected) < count && connecting.elapsed() < ConnectTimeout)
			{
				QTest::qWait(50);
			}
			QTest::qWait(WarmUpTime);
			Figures figures;
			presenter.measure(seconds, figures, &viewers, count);
			print(name, demo ? "demo" : "direct", count, figures);
			if (demo)
			{
				series.append({QStringLiteral("%1 demo %2 viewers").arg(name).arg(count), figures.queue});
			}
		}
	}
	rest("left");

	cli.run({QStringLiteral("feature"), QStringLiteral("stop"), QStringLiteral("127.0.0.1:%1").arg(presenter.server().serverPort()),
			 QStringLiteral("DemoServer")});
}

QString loadAverage()
{
	QFile file(QStringLiteral("/proc/loadavg"));
	return file.open(QFile::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' ')) : QString();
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

	const auto missing = StudentVncServers::missingPrograms(StudentVncServers::Kind::X11Vnc);
	if (missing.isEmpty() == false)
	{
		fprintf(stderr, "missing programs: %s\n", qPrintable(missing));
		return 1;
	}

	const QByteArray token(AuthenticationCredentials::TokenSize, 'b');
	const auto key = Crypto::PrivateKey::generate(2048);
	const auto setUp = [&key](ServerTest::ServerRun& server) {
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("Logging/LogLevel"), 3);
		server.setEnvironment(QString::fromLatin1("TALVO_TEST_DEMO_QUEUE_REPORT"), QString::number(QueueReportInterval));
		server.installPublicKey(KeyName, key);
	};

	printf("%d s per measurement, %d cores, load average %s\n", seconds, QThread::idealThreadCount(), qPrintable(loadAverage()));
	printf("%-10s %-9s %7s %9s %11s %11s %11s %9s %11s %11s %8s %13s %13s\n", "presenter", "path", "viewers", "connected",
		   "worker CPU%", "server CPU%", "x11vnc CPU%", "frames/s", "worker MB/s", "server MB/s", "restarts",
		   "queue MB max", "queue MB mean");

	QList<QPair<QString, QList<qint64>>> series;
	{
		Presenter plugin;
		setUp(plugin.server());
		plugin.server().setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"), QStringLiteral("1920x1080"));
		plugin.server().setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_ANIMATE"), QStringLiteral("1"));
		if (plugin.server().start() == false)
		{
			fprintf(stderr, "could not start talvo-server\n");
			return 1;
		}
		runPresenter(QStringLiteral("plugin"), plugin, key, token, seconds, series);
	}

	{
		StudentVncServers::StudentScreen screen(StudentVncServers::Kind::X11Vnc, X11VncScreenSize, VncPassword);
		if (screen.isValid() == false)
		{
			fprintf(stderr, "could not start x11vnc: %s\n", qPrintable(screen.error()));
			return 1;
		}
		const auto frames = animationFrames(X11VncScreenSize);
		int frame = 0;
		QTimer animation;
		QObject::connect(&animation, &QTimer::timeout, &animation, [&]() { screen.display().setRootImage(frames[frame++ % frames.size()]); });
		animation.start(AnimationInterval);

		Presenter x11vnc;
		setUp(x11vnc.server());
		x11vnc.x11vncPid = screen.serverProcessId();
		if (x11vnc.server().useForeignVncServer(screen.port(), VncPassword) == false || x11vnc.server().start() == false)
		{
			fprintf(stderr, "could not start talvo-server for x11vnc\n");
			return 1;
		}
		runPresenter(QStringLiteral("x11vnc"), x11vnc, key, token, seconds, series);
	}

	printf("\nthe demo server's queue, MB at each second:\n");
	for (const auto& entry : std::as_const(series))
	{
		printf("%-26s %s\n", qPrintable(entry.first), qPrintable(queueSeries(entry.second)));
	}
	printf("\nload average at the end %s\n", qPrintable(loadAverage()));
	return 0;
}
