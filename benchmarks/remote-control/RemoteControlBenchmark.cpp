// Input latency of remote control: the time from a pointer move in the console's window on the teacher's X
// display to the move seen on the student's side, through talvo (talvo-cli's control window, talvo-server and
// its foreign VNC server plugin) and through TigerVNC's vncviewer straight to the same VNC server (without its
// own pacing of pointer events), blocks of moves of the two taking turns in one run. The student's side is
// x11vnc on an Xvfb display and Xvnc, where the move is read back on the X display, and the offscreen VNC
// server plugin, where a direct observer sees the pointer's position updates; that server reports no moves
// of vncviewer to other clients, so it is measured through talvo only.
// Usage: talvo-remote-control-benchmark [moves per console and server, default 200]
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include <rfb/rfbclient.h>

#include "CliSandbox.h"
#include "ConfigurationTestEnvironment.h"
#include "PluginTestLoader.h"
#include "ServerTestSupport.h"
#include "StudentVncServers.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VirtualDisplay.h"
#include "VncPasswordFile.h"
#include "VncServerPluginInterface.h"

using StudentVncServers::Kind;
using StudentVncServers::StudentScreen;

namespace {

const QSize StudentScreenSize(800, 600);
// the offscreen VNC server's fixed virtual screen
const QSize OffscreenScreenSize(640, 480);
const QString TeacherDisplayScreen = QStringLiteral("1700x700x24");
const QByteArray VncPassword = QByteArrayLiteral("bench#42");
const QString KeyName = QStringLiteral("teachers");
const QString RemoteScreenTitleEnd = QStringLiteral(" - Lumeno Remote Screen");
const QString DirectViewerGeometry = QStringLiteral("800x600+850+0");
// the control window's tool bar lies over its top
constexpr int Margin = 60;
constexpr int DefaultMoves = 200;
constexpr int MovesPerBlock = 10;
constexpr int MaximumMoves = 100000;
constexpr int WindowTimeout = 30000;
constexpr int ArrivalTimeout = 3000;
constexpr int PollMicroseconds = 200;
constexpr int ObserverWaitMicroseconds = 100000;

// A direct RFB client of a VNC server that only watches where the server says the pointer is.
class PointerObserver
{
public:
	~PointerObserver()
	{
		m_running = false;
		if (m_thread)
		{
			m_thread->wait();
		}
	}

	bool start(int port, const QByteArray& password)
	{
		s_password = password;
		m_client = rfbGetClient(8, 3, 4);
		m_client->GetPassword = [](rfbClient*) { return strdup(s_password.constData()); };
		m_client->HandleCursorPos = [](rfbClient* client, int x, int y) -> rfbBool {
			auto* observer = static_cast<PointerObserver*>(rfbClientGetClientData(client, &s_tag));
			observer->m_position = (qint64(x) << 32) | qint64(y);
			return TRUE;
		};
		m_client->appData.useRemoteCursor = TRUE;
		m_client->canHandleNewFBSize = TRUE;
		free(m_client->serverHost);
		m_client->serverHost = strdup("127.0.0.1");
		m_client->serverPort = port;
		rfbClientSetClientData(m_client, &s_tag, this);
		if (rfbInitClient(m_client, nullptr, nullptr) == FALSE)
		{
			// the library has freed the client
			m_client = nullptr;
			return false;
		}
		m_thread.reset(QThread::create([this]() {
			while (m_running)
			{
				const auto result = WaitForMessage(m_client, ObserverWaitMicroseconds);
				if (result < 0 || (result > 0 && HandleRFBServerMessage(m_client) == FALSE))
				{
					break;
				}
			}
			rfbClientCleanup(m_client);
		}));
		m_thread->start();
		return true;
	}

	QPoint position() const
	{
		const qint64 position = m_position;
		return position < 0 ? QPoint(-1, -1) : QPoint(int(position >> 32), int(position & 0xffffffff));
	}

private:
	static inline int s_tag{0};
	static inline QByteArray s_password;
	rfbClient* m_client{nullptr};
	std::unique_ptr<QThread> m_thread;
	std::atomic<bool> m_running{true};
	std::atomic<qint64> m_position{-1};

};

// The offscreen VNC server plugin served from this process, so that its password is known here.
class OffscreenServer
{
public:
	~OffscreenServer()
	{
		if (m_thread)
		{
			m_thread->requestInterruption();
			m_thread->quit();
			m_thread->wait();
		}
	}

	bool start(const QByteArray& password)
	{
		auto* plugin = qobject_cast<VncServerPluginInterface*>(PluginTestLoader::pluginObject(QStringLiteral("offscreen-vnc-server")));
		m_port = RfbTestSupport::freePort();
		if (plugin == nullptr || m_port == 0)
		{
			return false;
		}
		m_thread.reset(QThread::create([plugin, password, this]() {
			plugin->runServer(m_port, VncServerPluginInterface::Password(password));
		}));
		m_thread->start();
		const QDeadlineTimer deadline(WindowTimeout);
		while (deadline.hasExpired() == false && RfbTestSupport::listeningAddresses(m_port).isEmpty())
		{
			QThread::msleep(10);
		}
		return RfbTestSupport::listeningAddresses(m_port).isEmpty() == false;
	}

	int port() const
	{
		return m_port;
	}

private:
	std::unique_ptr<QThread> m_thread;
	int m_port{0};

};

// One VNC server of a student and how a move shows there.
struct Student
{
	QString name;
	int port{0};
	QSize size;
	std::function<QPoint()> pointer;
};

// A console window on the teacher's display and where the remote screen's origin lies in it.
struct Console
{
	QString name;
	QPoint origin;
	QList<qint64> latencies;
	int lost{0};
};

qint64 percentile(QList<qint64> values, int percent)
{
	if (values.isEmpty())
	{
		return -1;
	}
	std::sort(values.begin(), values.end());
	return values[qMin(values.size() - 1, int(qint64(values.size()) * percent / 100))];
}

QString milliseconds(qint64 nanoseconds)
{
	return QString::number(double(nanoseconds) / 1e6, 'f', 2);
}

bool waitForWindow(VirtualDisplay& display, const std::function<bool(const QString&)>& matches, QPoint& origin)
{
	VirtualDisplay::WindowId window = 0;
	// the window is looked for below
	static_cast<void>(QTest::qWaitFor([&]() {
		for (const auto& title : display.windowTitles())
		{
			if (matches(title))
			{
				window = display.findWindow(title);
			}
		}
		return window != 0;
	}, WindowTimeout));
	if (window == 0)
	{
		return false;
	}
	origin = display.windowGeometry(window).topLeft();
	return true;
}

// Moves the teacher's pointer in the console until the student sees it there once: the console is connected.
bool waitUntilControlling(VirtualDisplay& teacher, const Console& console, const Student& student, QPoint target)
{
	return QTest::qWaitFor([&]() {
		teacher.movePointer(console.origin + target + QPoint(1, 0));
		teacher.movePointer(console.origin + target);
		QTest::qWait(50);
		return student.pointer() == target;
	}, WindowTimeout);
}

void measure(VirtualDisplay& teacher, Console& console, const Student& student, QPoint target)
{
	QElapsedTimer timer;
	timer.start();
	teacher.movePointer(console.origin + target);
	while (student.pointer() != target)
	{
		if (timer.elapsed() > ArrivalTimeout)
		{
			++console.lost;
			if (qEnvironmentVariableIsSet("TALVO_BENCHMARK_DEBUG"))
			{
				fprintf(stderr, "%s: (%d, %d) not reached, pointer at (%d, %d)\n", qPrintable(console.name), target.x(),
						target.y(), student.pointer().x(), student.pointer().y());
			}
			return;
		}
		QThread::usleep(PollMicroseconds);
	}
	console.latencies.append(timer.nsecsElapsed());
}

bool runStudent(const Student& student, int moves, const Crypto::PrivateKey& key, bool withDirectViewer = true)
{
	ServerTest::ServerRun server;
	server.setMethod(ServerTest::Method::KeyFile);
	server.setValue(QStringLiteral("Logging/LogLevel"), 2);
	if (server.installPublicKey(KeyName, key) == false || server.useForeignVncServer(student.port, VncPassword) == false ||
		server.start() == false)
	{
		fprintf(stderr, "%s: talvo-server did not start\n", qPrintable(student.name));
		return false;
	}

	VirtualDisplay teacher(VirtualDisplay::Server{QStringLiteral("Xvfb"), {QStringLiteral("-screen"), QStringLiteral("0"), TeacherDisplayScreen}});
	if (teacher.isValid() == false)
	{
		fprintf(stderr, "%s\n", qPrintable(teacher.error()));
		return false;
	}

	CliSandbox cli({QStringLiteral("linux-platform"), QStringLiteral("remotescreen")});
	if (cli.useAuthenticationKey(KeyName, key) == false)
	{
		return false;
	}
	cli.setEnvironment(QStringLiteral("DISPLAY"), teacher.name());
	cli.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
	cli.setEnvironment(QStringLiteral("TALVO_AUTH_KEY_NAME"), KeyName);
	QProcess talvoConsole;
	cli.start(talvoConsole, {QStringLiteral("remotescreen"), QStringLiteral("control"),
							 QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});

	QTemporaryDir directory;
	const auto passwordFile = directory.filePath(QStringLiteral("passwd"));
	QProcess directConsole;
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QStringLiteral("DISPLAY"), teacher.name());
	environment.insert(QStringLiteral("HOME"), directory.path());
	directConsole.setProcessEnvironment(environment);
	directConsole.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	if (VncPasswordFile::write(passwordFile, VncPassword) == false)
	{
		return false;
	}
	if (withDirectViewer)
	{
		directConsole.start(QStandardPaths::findExecutable(QStringLiteral("vncviewer")),
							{QStringLiteral("-passwd"), passwordFile, QStringLiteral("-Shared"),
							 QStringLiteral("-geometry"), DirectViewerGeometry, QStringLiteral("-AcceptClipboard=0"),
							 QStringLiteral("-SendClipboard=0"), QStringLiteral("-RemoteResize=0"),
							 QStringLiteral("-PointerEventInterval=0"), QStringLiteral("127.0.0.1::%1").arg(student.port)});
	}

	const auto stopConsoles = qScopeGuard([&]() {
		for (auto* process : {&talvoConsole, &directConsole})
		{
			process->kill();
			process->waitForFinished(ServerTest::StopTimeout);
		}
	});

	Console talvo{QStringLiteral("talvo"), {}, {}, 0};
	Console direct{QStringLiteral("vncviewer"), {}, {}, 0};
	if (waitForWindow(teacher, [](const QString& title) { return title.endsWith(RemoteScreenTitleEnd); }, talvo.origin) == false ||
		(withDirectViewer &&
		 waitForWindow(teacher, [](const QString& title) { return title.contains(QLatin1String("TigerVNC")); }, direct.origin) == false))
	{
		fprintf(stderr, "%s: the consoles' windows did not show: %s\n", qPrintable(student.name),
				qPrintable(teacher.windowTitles().join(QStringLiteral(", "))));
		return false;
	}

	// blocks of moves, taking turns: a viewer that the pointer leaves reports one last position at its
	// window's edge, which must not count against the next console's first move
	QRandomGenerator generator(42);
	for (int block = 0; block * MovesPerBlock < (withDirectViewer ? 2 : 1) * moves; ++block)
	{
		auto& console = block % 2 && withDirectViewer ? direct : talvo;
		if (waitUntilControlling(teacher, console, student, {Margin + block % 2, Margin}) == false)
		{
			fprintf(stderr, "%s: %s lost control of the student\n", qPrintable(student.name), qPrintable(console.name));
			return false;
		}
		for (int move = 0; move < MovesPerBlock && console.latencies.size() + console.lost < moves; ++move)
		{
			const QPoint target(Margin + 2 + int(generator.bounded(student.size.width() - 2 * Margin)),
								Margin + 2 + int(generator.bounded(student.size.height() - 2 * Margin)));
			measure(teacher, console, student, target);
		}
	}

	const auto ratio = [&](int percent) {
		return QString::number(double(percentile(talvo.latencies, percent)) / double(qMax<qint64>(1, percentile(direct.latencies, percent))),
							   'f', 2);
	};
	for (const auto* console : {&talvo, &direct})
	{
		if (console == &direct && withDirectViewer == false)
		{
			continue;
		}
		printf("%-10s %-10s %6lld %10s %10s %6d %s\n", qPrintable(student.name), qPrintable(console->name),
			   qint64(console->latencies.size()), qPrintable(milliseconds(percentile(console->latencies, 50))),
			   qPrintable(milliseconds(percentile(console->latencies, 95))), console->lost,
			   console == &talvo && withDirectViewer ? qPrintable(QStringLiteral("median %1x, p95 %2x").arg(ratio(50), ratio(95))) : "");
	}
	fflush(stdout);
	return true;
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
	const auto moves = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), MaximumMoves) : DefaultMoves;

	TalvoCore core(&application, TalvoCore::Component::CLI, QStringLiteral("Benchmark"));
	TalvoCore::config().setLogToStdErr(false);

	for (const auto& program : {QStringLiteral("vncviewer"), QStringLiteral("x11vnc"), QStringLiteral("Xvnc"),
								QStringLiteral("Xvfb"), QStringLiteral("vncpasswd")})
	{
		if (QStandardPaths::findExecutable(program).isEmpty())
		{
			fprintf(stderr, "%s is needed\n", qPrintable(program));
			return 1;
		}
	}
	const auto key = Crypto::PrivateKey::generate(2048);

	printf("%d pointer moves per console and server, taking turns in blocks; latency in ms from the move on the teacher's "
		   "display to the move seen on the student's side\n\n", moves);
	printf("%-10s %-10s %6s %10s %10s %6s %s\n", "server", "console", "moves", "median", "p95", "lost", "talvo / direct");

	bool succeeded = true;
	for (const auto kind : {Kind::X11Vnc, Kind::Xvnc})
	{
		StudentScreen screen(kind, StudentScreenSize, VncPassword);
		if (screen.isValid() == false)
		{
			fprintf(stderr, "%s\n", qPrintable(screen.error()));
			return 1;
		}
		succeeded = runStudent({StudentVncServers::kindName(kind), screen.port(), StudentScreenSize, [&screen]() {
									return screen.display().pointerPosition();
								}}, moves, key) && succeeded;
	}

	OffscreenServer offscreen;
	PointerObserver observer;
	if (offscreen.start(VncPassword) == false || observer.start(offscreen.port(), VncPassword) == false)
	{
		fprintf(stderr, "the offscreen VNC server or its observer did not start\n");
		return 1;
	}
	succeeded = runStudent({QStringLiteral("offscreen"), offscreen.port(), OffscreenScreenSize,
							[&observer]() { return observer.position(); }},
						   moves, key, false) && succeeded;

	return succeeded ? 0 : 1;
}
