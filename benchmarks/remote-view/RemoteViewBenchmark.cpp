// Shows an animated 1920x1080 test VNC server through the relay that stands in for talvo-server in a
// remote screen widget on the offscreen platform, first scaled into 1280x720 and then unscaled, and
// prints for each the updates received and the frames painted per second and the console's CPU time
// per painted frame.
// Usage: talvo-remote-view-benchmark [seconds per view, default 10]
#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>

#include <sys/resource.h>

#include "ConfigurationTestEnvironment.h"
#include "ConnectionTestSupport.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "VncViewWidget.h"

using namespace ConnectionTestSupport;

namespace {

const QSize RemoteScreenSize(1920, 1080);
const QSize ScaledViewSize(1280, 720);
constexpr int DefaultSeconds = 10;
constexpr int MaximumSeconds = 600;
constexpr int ConnectTimeout = 30000;
constexpr int WarmUpTime = 2000;

double cpuSeconds()
{
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
		   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the paint events that reach the widget.
class PaintCounter : public QObject
{
public:
	std::atomic<int> m_paints{0};

protected:
	bool eventFilter(QObject* object, QEvent* event) override
	{
		if (event->type() == QEvent::Paint)
		{
			++m_paints;
		}
		return QObject::eventFilter(object, event);
	}
};

struct Figures
{
	double updatesPerSecond{0};
	double paintsPerSecond{0};
	double cpuPerPaint{0};
	double cpuShare{0};
};

bool measure(quint16 relayPort, bool scaled, int seconds, Figures& figures)
{
	const auto computer = ComputerControlInterface::Pointer::create(
		Computer(QUuid::createUuid(), QStringLiteral("pc01"), QStringLiteral("127.0.0.1")), relayPort);
	VncViewWidget widget(computer, {});

	if (QTest::qWaitFor([&]() {
			return widget.connection() != nullptr && widget.connection()->hasValidFramebuffer() &&
				   widget.size() == RemoteScreenSize;
		}, ConnectTimeout) == false)
	{
		fprintf(stderr, "the widget did not connect\n");
		return false;
	}

	if (scaled)
	{
		// the widget sizes itself to the remote screen; a fixed size keeps it scaled
		widget.setFixedSize(ScaledViewSize);
		if (QTest::qWaitFor([&]() { return widget.size() == ScaledViewSize; }, ConnectTimeout) == false ||
			widget.isScaledView() == false)
		{
			fprintf(stderr, "the widget did not take the scaled size\n");
			return false;
		}
	}

	std::atomic<int> updates{0};
	const auto counting = QObject::connect(widget.connection(), &VncConnection::framebufferUpdateComplete,
										   widget.connection(), [&updates]() { ++updates; }, Qt::DirectConnection);
	PaintCounter paints;
	widget.installEventFilter(&paints);

	QTest::qWait(WarmUpTime);

	const int updatesAtStart = updates;
	const int paintsAtStart = paints.m_paints;
	const auto cpuAtStart = cpuSeconds();
	QElapsedTimer timer;
	timer.start();

	QTest::qWait(seconds * 1000);

	const auto elapsed = double(timer.elapsed()) / 1000;
	const auto cpu = cpuSeconds() - cpuAtStart;
	const auto painted = paints.m_paints - paintsAtStart;

	widget.removeEventFilter(&paints);
	QObject::disconnect(counting);

	figures.updatesPerSecond = (updates - updatesAtStart) / elapsed;
	figures.paintsPerSecond = painted / elapsed;
	figures.cpuPerPaint = painted > 0 ? cpu * 1000 / painted : 0;
	figures.cpuShare = cpu * 100 / elapsed;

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

	const int seconds = qBound(1, application.arguments().value(1, QString::number(DefaultSeconds)).toInt(), MaximumSeconds);

	TalvoCore core(&application, TalvoCore::Component::CLI, QStringLiteral("Benchmark"));
	TalvoCore::config().setLogToStdErr(false);

	TestVncServer server;
	if (server.start(true, RemoteScreenSize) == false)
	{
		fprintf(stderr, "could not start test-vnc-server\n");
		return 1;
	}
	TestRelay relay;
	if (relay.startForToken(server.port()) == false)
	{
		fprintf(stderr, "could not start test-talvo-relay\n");
		return 1;
	}

	printf("remote screen %dx%d (animated), %d s per view, %d cores\n", RemoteScreenSize.width(),
		   RemoteScreenSize.height(), seconds, QThread::idealThreadCount());
	printf("%-22s %12s %12s %12s %14s\n", "view", "updates/s", "painted/s", "painted/upd", "CPU ms/paint");

	for (const bool scaled : {true, false})
	{
		Figures figures;
		if (measure(relay.port(), scaled, seconds, figures) == false)
		{
			return 1;
		}
		const auto name = scaled ? QStringLiteral("scaled into %1x%2").arg(ScaledViewSize.width()).arg(ScaledViewSize.height())
								 : QStringLiteral("unscaled");
		printf("%-22s %12.1f %12.1f %12.2f %14.2f   (console CPU %.0f%% of one core)\n", qPrintable(name),
			   figures.updatesPerSecond, figures.paintsPerSecond,
			   figures.updatesPerSecond > 0 ? figures.paintsPerSecond / figures.updatesPerSecond : 0,
			   figures.cpuPerPaint, figures.cpuShare);
		fflush(stdout);
	}

	return 0;
}
