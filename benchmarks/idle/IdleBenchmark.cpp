// A talvo-server with the offscreen VNC server plugin at rest, beside x11vnc (on an Xvfb display) and
// TigerVNC's Xvnc at rest in the same minute: the share of a core each takes and how often its threads
// wake up, from the kernel's counters of every thread. Measured twice: with no console since the start,
// and after a console came to each, took one full picture and left. Then the talvo-server's threads one
// by one.
// Usage: talvo-idle-benchmark [seconds per measurement, default 60]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <memory>

#include "ServerTestSupport.h"
#include "StudentVncServers.h"
#include "ThreadActivity.h"
#include "VncClientProtocol.h"

namespace {

using StudentVncServers::Kind;
using StudentVncServers::StudentScreen;

constexpr int DefaultSeconds = 60;
constexpr int MaximumSeconds = 3600;
// what start-up and a console's visit leave behind settles before a measurement
constexpr int SettleTime = 5000;
constexpr int SampleInterval = 250;
const QSize ScreenSize(1280, 800);
const QByteArray VncPassword = QByteArrayLiteral("idle1234");
const QString KeyName = QStringLiteral("teachers");
const QString OffscreenPluginUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");

struct Subject
{
	QString name;
	qint64 pid{0};
	ThreadActivity activity;
};

QString loadAverage()
{
	QFile file(QStringLiteral("/proc/loadavg"));
	return file.open(QFile::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' ')) : QString();
}

// All subjects at once, so that each sees the same machine.
void measure(std::vector<Subject>& subjects, int seconds)
{
	for (auto& subject : subjects)
	{
		subject.activity = ThreadActivity(subject.pid);
		subject.activity.start();
	}
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < qint64(seconds) * 1000)
	{
		QThread::msleep(SampleInterval);
		for (auto& subject : subjects)
		{
			subject.activity.sample();
		}
	}
}

void print(const char* phase, const std::vector<Subject>& subjects, int seconds)
{
	for (const auto& subject : subjects)
	{
		const auto total = subject.activity.total();
		printf("%-22s %-14s %11.3f %12.2f %8d\n", phase, qPrintable(subject.name),
			   double(total.runNanoseconds) / 1e7 / seconds, double(total.wakeUps) / seconds, subject.activity.threadCount());
	}
	fflush(stdout);
}

void printThreads(const char* phase, const Subject& subject, int seconds)
{
	printf("\n%s, %s by thread:\n%-18s %11s %12s\n", phase, qPrintable(subject.name), "thread", "CPU % core",
		   "wake-ups/s");
	const auto threads = subject.activity.byName();
	for (auto it = threads.cbegin(); it != threads.cend(); ++it)
	{
		printf("%-18s %11.3f %12.2f\n", qPrintable(it.key()), double(it->runNanoseconds) / 1e7 / seconds,
			   double(it->wakeUps) / seconds);
	}
	fflush(stdout);
}

// A viewer of the VNC server takes one full picture and leaves.
bool visitVncServer(int port)
{
	ServerTest::Console console;
	if (console.connectTo(port) == false)
	{
		return false;
	}
	VncClientProtocol protocol(&console.socket(), VncPassword);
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
	console.sendEncodings({0});
	console.requestUpdate(false, quint16(protocol.framebufferWidth()), quint16(protocol.framebufferHeight()));
	QByteArray pixels;
	return console.readRawUpdate(pixels);
}

bool visitTalvoServer(int port, const Crypto::PrivateKey& key)
{
	ServerTest::Console console;
	QByteArray serverInit;
	if (console.logOnWithKey(port, KeyName, key, serverInit) == false || serverInit.size() < 4)
	{
		return false;
	}
	console.sendEncodings({0});
	console.requestUpdate(false, qFromBigEndian<quint16>(serverInit.constData()), qFromBigEndian<quint16>(serverInit.constData() + 2));
	QByteArray pixels;
	return console.readRawUpdate(pixels);
}

}


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);
	if (qEnvironmentVariableIsEmpty("TALVO_BUILD_DIR"))
	{
		qputenv("TALVO_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
	}
	const int seconds = qBound(1, argc > 1 ? atoi(argv[1]) : DefaultSeconds, MaximumSeconds);

	for (const auto kind : {Kind::X11Vnc, Kind::Xvnc})
	{
		const auto missing = StudentVncServers::missingPrograms(kind);
		if (missing.isEmpty() == false)
		{
			fprintf(stderr, "missing programs: %s\n", qPrintable(missing));
			return 1;
		}
	}

	// as the service starts it in a session: the default log level, no console
	ServerTest::ServerRun server;
	server.setMethod(ServerTest::Method::KeyFile);
	server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenPluginUid);
	server.setValue(QStringLiteral("Logging/LogLevel"), 3);
	const auto key = server.installKey(KeyName);
	if (server.start() == false)
	{
		fprintf(stderr, "talvo-server did not start\n");
		return 1;
	}

	StudentScreen x11vnc(Kind::X11Vnc, ScreenSize, VncPassword);
	StudentScreen xvnc(Kind::Xvnc, ScreenSize, VncPassword);
	if (x11vnc.isValid() == false || xvnc.isValid() == false)
	{
		fprintf(stderr, "could not start the VNC servers: %s %s\n", qPrintable(x11vnc.error()), qPrintable(xvnc.error()));
		return 1;
	}

	std::vector<Subject> subjects(3);
	subjects[0].name = QStringLiteral("talvo-server");
	subjects[0].pid = server.process().processId();
	subjects[1].name = QStringLiteral("x11vnc");
	subjects[1].pid = x11vnc.serverProcessId();
	subjects[2].name = QStringLiteral("Xvnc");
	subjects[2].pid = xvnc.serverProcessId();

	printf("idle VNC servers, %d s per measurement, %d cores, load average %s\n", seconds, QThread::idealThreadCount(),
		   qPrintable(loadAverage()));
	printf("%-22s %-14s %11s %12s %8s\n", "phase", "server", "CPU % core", "wake-ups/s", "threads");

	QThread::msleep(SettleTime);
	measure(subjects, seconds);
	print("no console", subjects, seconds);
	const auto idleServer = subjects[0];

	if (visitTalvoServer(server.serverPort(), key) == false || visitVncServer(x11vnc.port()) == false ||
		visitVncServer(xvnc.port()) == false)
	{
		fprintf(stderr, "a console could not take a picture\n");
		return 1;
	}
	QThread::msleep(SettleTime);
	measure(subjects, seconds);
	print("after a console left", subjects, seconds);

	printThreads("no console", idleServer, seconds);
	printThreads("after a console left", subjects[0], seconds);
	printf("\nload average at the end %s\n", qPrintable(loadAverage()));
	return 0;
}
