// The thumbnail grid of a classroom on this machine: N talvo-servers with the test VNC server plugin
// (640x480, static or with a moving band), watched alternately (a) by bare computer control interfaces
// in Thumbnails mode, as the classroom benchmark does, and (b) by the master object with its monitoring
// widget shown on an Xvfb display of this run. Prints per phase the console's CPU and resident memory,
// the frames per thumbnail and second (mean, min, max), the screens that got no frame in the window, the
// item paints per frame, the list model's changes per frame (all, and those that are no frame) and the
// updates per frame that painted nothing; then the grid's CPU against the bare interfaces', the console's
// resident memory over time and its growth after the first minute. "grid" runs the master's phases only,
// for a long run of one grid.
// The thumbnails are updated as the grid does (thumbnails) or as fast as the servers send (realtime).
// Usage: talvo-grid-benchmark N [SECONDS=10] [static|changing] [ROUNDS=2] [thumbnails|realtime] [both|grid]

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include "CheckableItemProxyModel.h"
#include "ClassroomRig.h"
#include "Computer.h"
#include "ComputerControlInterface.h"
#include "ComputerControlListModel.h"
#include "ComputerItemDelegate.h"
#include "ComputerManager.h"
#include "ComputerMonitoringWidget.h"
#include "ConfigurationManager.h"
#include "LocalDirectoryConfiguration.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoConnection.h"
#include "TalvoMaster.h"
#include "UserConfig.h"
#include "VncConnection.h"

namespace {

using namespace ClassroomRig;

constexpr int DefaultWindowSeconds = 10;
constexpr int MaximumWindowSeconds = 3600;
constexpr int DefaultRounds = 2;
constexpr int MaximumRounds = 20;
constexpr int ConnectTimeoutBase = 30000;
constexpr int ConnectTimeoutPerComputer = 1000;
// the first full frames of a phase are not what it is measured for
constexpr int WarmUpMilliseconds = 2000;
constexpr int DisplayTimeout = 10000;
constexpr int ThumbnailWidth = 160;
// the memory over time in at most about this many lines, at least this many seconds apart
constexpr int MemoryPrintLines = 20;
constexpr double MemoryPrintStep = 10;
constexpr int MaximumLoggedMessageLength = 160;

const auto ThumbnailSize = QSize(ThumbnailWidth, 120);
const auto ScreenSize = QStringLiteral("640x480");
const auto DisplayGeometry = QStringLiteral("1920x1080x24");
const auto KeyName = QStringLiteral("grid-benchmark");
const auto TestVncServerPluginUid = QStringLiteral("{5b1c6f9e-2d4a-4c1b-9e3f-7a0d8c2e4b61}");
const auto RoomUid = QUuid(QStringLiteral("{7f0e0a55-3c1b-4b7e-9a51-000000000001}"));


class CountingDelegate : public ComputerItemDelegate
{
public:
	using ComputerItemDelegate::ComputerItemDelegate;

	void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
	{
		++m_paints;
		ComputerItemDelegate::paint(painter, option, index);
	}

	mutable qint64 m_paints{0};
};


struct Figures
{
	QString phase;
	double cpuPercent{0};
	double rssMiB{0};
	double framesMean{0};
	double framesMin{0};
	double framesMax{0};
	qint64 frames{0};
	int screensWithoutFrame{0};
	qint64 emptyUpdates{0};
	// below 0: not counted in this phase
	qint64 paints{-1};
	qint64 changes{-1};
	qint64 otherChanges{-1};
};


// The console's resident memory, sampled every second from the first phase on.
class MemorySeries
{
public:
	struct Sample
	{
		double seconds;
		double rssMiB;
		QString phase;
	};

	static constexpr int SampleInterval = 1000;
	static constexpr int FirstMinute = 60;

	void start()
	{
		m_clock.start();
		m_timer.setInterval(SampleInterval);
		QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this]() { sample(); });
		m_timer.start();
		sample();
	}

	void setPhase(const QString& phase)
	{
		m_phase = phase;
	}

	const std::vector<Sample>& samples() const
	{
		return m_samples;
	}

	void sample()
	{
		m_samples.push_back({double(m_clock.nsecsElapsed()) / 1e9,
							 mebibytes(residentKiB(qint64(QCoreApplication::applicationPid()))), m_phase});
	}

private:
	QElapsedTimer m_clock;
	QTimer m_timer;
	QString m_phase;
	std::vector<Sample> m_samples;
};

MemorySeries s_memory;


// Xvfb on the first free display; it ends with this process
class XvfbDisplay
{
public:
	bool start()
	{
		m_process.setProcessChannelMode(QProcess::SeparateChannels);
		m_process.setChildProcessModifier([]() { prctl(PR_SET_PDEATHSIG, SIGTERM); });
		m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
												 QStringLiteral("0"), DisplayGeometry, QStringLiteral("-nolisten"),
												 QStringLiteral("tcp")});
		if (m_process.waitForStarted(DisplayTimeout) == false)
		{
			fail(QStringLiteral("could not start Xvfb: %1").arg(m_process.errorString()));
			return false;
		}
		QByteArray number;
		const QDeadlineTimer deadline(DisplayTimeout);
		while (number.endsWith('\n') == false && deadline.hasExpired() == false && m_process.state() == QProcess::Running)
		{
			m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
			number += m_process.readAllStandardOutput();
		}
		bool ok = false;
		number.trimmed().toInt(&ok);
		if (ok == false)
		{
			fail(QStringLiteral("Xvfb named no display: %1").arg(QString::fromLocal8Bit(m_process.readAllStandardError())));
			return false;
		}
		m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
		return true;
	}

	~XvfbDisplay()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.terminate();
			m_process.waitForFinished(StopTimeout);
		}
	}

	const QString& name() const
	{
		return m_name;
	}

private:
	QProcess m_process;
	QString m_name;
};


bool allConnected(const ComputerControlInterfaceList& computers)
{
	return std::all_of(computers.cbegin(), computers.cend(), [](const ComputerControlInterface::Pointer& computer) {
		return computer->state() == ComputerControlInterface::State::Connected && computer->hasValidFramebuffer();
	});
}


// Counts the frames of each computer during the window; the callbacks add what the phase counts itself.
Figures measure(const QString& phase, const ComputerControlInterfaceList& computers, int windowSeconds,
				const std::function<qint64()>& paints = {}, const std::function<qint64()>& changes = {},
				const std::function<qint64()>& otherChanges = {})
{
	waitFor([]() { return false; }, WarmUpMilliseconds);

	std::vector<qint64> frames(size_t(computers.size()), 0);
	// updates that painted no rectangle, as the connection reports them in their order
	std::vector<char> painted(size_t(computers.size()), 0);
	qint64 emptyUpdates = 0;
	QObject context;
	for (int index = 0; index < computers.size(); ++index)
	{
		auto* count = &frames[size_t(index)];
		QObject::connect(computers[index].data(), &ComputerControlInterface::framebufferUpdated, &context,
						 [count]() { ++*count; });
		auto* connection = computers[index]->connection() ? computers[index]->connection()->vncConnection() : nullptr;
		if (connection != nullptr)
		{
			auto* paintedFlag = &painted[size_t(index)];
			QObject::connect(connection, &VncConnection::imageUpdated, &context, [paintedFlag]() { *paintedFlag = 1; });
			QObject::connect(connection, &VncConnection::framebufferUpdateComplete, &context, [paintedFlag, &emptyUpdates]() {
				emptyUpdates += *paintedFlag ? 0 : 1;
				*paintedFlag = 0;
			});
		}
	}

	const auto consolePid = qint64(QCoreApplication::applicationPid());
	const auto paintsBefore = paints ? paints() : 0;
	const auto changesBefore = changes ? changes() : 0;
	const auto otherChangesBefore = otherChanges ? otherChanges() : 0;
	const auto ticksBefore = ownCpuTicks(consolePid);
	QElapsedTimer clock;
	clock.start();
	waitFor([]() { return false; }, windowSeconds * 1000);
	const auto ticks = ownCpuTicks(consolePid) - ticksBefore;
	const auto window = double(clock.nsecsElapsed()) / 1e9;

	Figures figures;
	figures.phase = phase;
	figures.cpuPercent = percent(ticks, window);
	figures.rssMiB = mebibytes(residentKiB(consolePid));
	qint64 total = 0;
	for (const auto count : frames)
	{
		total += count;
	}
	const auto [fewest, most] = std::minmax_element(frames.begin(), frames.end());
	figures.frames = total;
	figures.framesMean = double(total) / window / double(frames.size());
	figures.framesMin = double(*fewest) / window;
	figures.framesMax = double(*most) / window;
	figures.screensWithoutFrame = int(std::count(frames.cbegin(), frames.cend(), 0));
	figures.emptyUpdates = emptyUpdates;
	if (paints)
	{
		figures.paints = paints() - paintsBefore;
	}
	if (changes)
	{
		figures.changes = changes() - changesBefore;
	}
	if (otherChanges)
	{
		figures.otherChanges = otherChanges() - otherChangesBefore;
	}
	return figures;
}



QString perFrame(qint64 count, qint64 frames)
{
	return count < 0 || frames <= 0 ? QStringLiteral("-") : QString::number(double(count) / double(frames), 'f', 2);
}


void printFigures(const Figures& figures)
{
	print(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
			  .arg(figures.phase, -22)
			  .arg(figures.cpuPercent, 7, 'f', 1)
			  .arg(figures.rssMiB, 8, 'f', 1)
			  .arg(figures.framesMean, 8, 'f', 2)
			  .arg(figures.framesMin, 8, 'f', 2)
			  .arg(figures.framesMax, 8, 'f', 2)
			  .arg(figures.screensWithoutFrame, 8)
			  .arg(perFrame(figures.paints, figures.frames), 12)
			  .arg(perFrame(figures.changes, figures.frames), 13)
			  .arg(perFrame(figures.otherChanges, figures.frames), 13)
			  .arg(perFrame(figures.emptyUpdates, figures.frames), 11));
}



// (a): one interface per server, as the classroom benchmark holds them
bool bareInterfaces(int count, int windowSeconds, ComputerControlInterface::UpdateMode updateMode, const QString& phase,
					Figures& figures)
{
	ComputerControlInterfaceList computers;
	for (int sessionId = 0; sessionId < count; ++sessionId)
	{
		auto computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("computer-%1").arg(sessionId), QStringLiteral("127.0.0.1")),
			TalvoServerBasePort + sessionId);
		computer->start(ThumbnailSize, updateMode);
		computers.append(computer);
	}

	s_memory.setPhase(phase);
	const auto connected = waitFor([&]() { return allConnected(computers); }, ConnectTimeoutBase + ConnectTimeoutPerComputer * count);
	if (connected)
	{
		figures = measure(phase, computers, windowSeconds);
	}
	for (const auto& computer : std::as_const(computers))
	{
		computer->stop();
	}
	s_memory.setPhase({});
	return connected;
}


// (b): the master object over the room of all servers, its grid shown full screen
bool masterWithGrid(int count, int windowSeconds, ComputerControlInterface::UpdateMode updateMode, const QString& phase,
					Figures& figures)
{
	auto* master = new TalvoMaster(TalvoCore::instance());
	master->userConfig().setMonitoringScreenSize(ThumbnailWidth);
	auto* tree = master->computerManager().computerTreeModel();
	const auto room = tree->match(tree->index(0, 0), NetworkObjectModel::UidRole, RoomUid, 1,
								  Qt::MatchExactly | Qt::MatchRecursive).value(0);
	if (room.isValid() == false || tree->setData(room, Qt::Checked, Qt::CheckStateRole) == false)
	{
		fail(QStringLiteral("the room is not in the master's computer tree"));
		delete master;
		return false;
	}

	auto* widget = new ComputerMonitoringWidget;
	auto* delegate = new CountingDelegate(TalvoCore::config().computerMonitoringGridSizingMode() ==
											  ComputerListModel::GridSizingMode::FullLengthLabels,
										  widget);
	widget->setItemDelegate(delegate);
	widget->setGeometry(QGuiApplication::primaryScreen()->geometry());
	widget->show();

	const auto& computers = master->allComputers();
	for (const auto& computer : computers)
	{
		computer->setUpdateMode(updateMode);
	}
	// what the list model tells the views: a new frame, or anything else
	qint64 changes = 0;
	qint64 otherChanges = 0;
	const QList<int> frameRoles{Qt::DecorationRole, ComputerListModel::FramebufferRole};
	QObject::connect(master->computerControlListModel(), &QAbstractItemModel::dataChanged, widget,
					 [&changes, &otherChanges, &frameRoles](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
						 ++changes;
						 if (roles != frameRoles)
						 {
							 ++otherChanges;
						 }
					 });
	s_memory.setPhase(phase);
	auto connected = computers.size() == count &&
					 waitFor([&]() { return allConnected(computers); }, ConnectTimeoutBase + ConnectTimeoutPerComputer * count);
	if (connected)
	{
		figures = measure(phase, computers, windowSeconds, [delegate]() { return delegate->m_paints; },
						  [&changes]() { return changes; }, [&otherChanges]() { return otherChanges; });
	}
	else
	{
		fail(QStringLiteral("%1 of %2 computers in the grid").arg(computers.size()).arg(count));
	}

	delete widget;
	delete master;
	// what is left between the phases is no phase's
	s_memory.setPhase({});
	return connected;
}


// The warnings and errors that the servers and the console logged, each with the number of its lines
// and of the logs that have it (the time stamps left out).
void printLogSummary(const QDir& run)
{
	struct Count
	{
		int lines{0};
		QSet<QString> logs;
	};
	QMap<QString, Count> counts;
	const QDir logs(run.filePath(QStringLiteral("logs")));
	for (const auto& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
	{
		QFile file(logs.filePath(name));
		if (file.open(QFile::ReadOnly) == false)
		{
			continue;
		}
		while (file.atEnd() == false)
		{
			const auto line = QString::fromUtf8(file.readLine()).trimmed();
			const auto tag = line.indexOf(QLatin1String(": ["));
			if (tag < 0)
			{
				continue;
			}
			const auto message = line.mid(tag + 2);
			if (message.startsWith(QLatin1String("[WARN]")) || message.startsWith(QLatin1String("[ERR]")) ||
				message.startsWith(QLatin1String("[CRIT]")))
			{
				auto& count = counts[message.left(MaximumLoggedMessageLength)];
				++count.lines;
				count.logs.insert(name);
			}
		}
	}

	print(QString());
	print(counts.isEmpty() ? QStringLiteral("no warnings or errors logged")
						   : QStringLiteral("warnings and errors logged (lines, logs, message):"));
	for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
	{
		print(QStringLiteral("%1 %2  %3").arg(it->lines, 6).arg(it->logs.size(), 4).arg(it.key()));
	}
}



bool storeRoom(int count)
{
	using Type = NetworkObject::Type;
	QJsonArray objects{NetworkObject(Type::Location, QStringLiteral("Benchmark room"), {}, {}, {}, RoomUid).toJson()};
	for (int sessionId = 0; sessionId < count; ++sessionId)
	{
		objects.append(NetworkObject(Type::Host, QStringLiteral("computer-%1").arg(sessionId, 3, 10, QLatin1Char('0')),
									 QStringLiteral("127.0.0.1:%1").arg(TalvoServerBasePort + sessionId), {}, {},
									 QUuid::createUuid(), RoomUid)
							.toJson());
	}
	LocalDirectoryConfiguration(&TalvoCore::config()).setNetworkObjects(objects);
	ConfigurationManager manager;
	if (manager.saveConfiguration() == false)
	{
		fail(QStringLiteral("could not store the benchmark's room"));
		return false;
	}
	return true;
}

}



int main(int argc, char** argv)
{
	QStringList arguments;
	for (int index = 0; index < argc; ++index)
	{
		arguments.append(QString::fromLocal8Bit(argv[index]));
	}

	bool countValid = false;
	const auto count = arguments.value(1).toInt(&countValid);
	bool windowValid = true;
	const auto windowSeconds = arguments.size() > 2 ? arguments.at(2).toInt(&windowValid) : DefaultWindowSeconds;
	const auto screens = arguments.value(3, QStringLiteral("static"));
	bool roundsValid = true;
	const auto rounds = arguments.size() > 4 ? arguments.at(4).toInt(&roundsValid) : DefaultRounds;
	const auto updates = arguments.value(5, QStringLiteral("thumbnails"));
	const auto updateMode = updates == QLatin1String("realtime") ? ComputerControlInterface::UpdateMode::Realtime
																 : ComputerControlInterface::UpdateMode::Thumbnails;
	const auto phases = arguments.value(6, QStringLiteral("both"));
	const auto withBareInterfaces = phases == QLatin1String("both");
	if (countValid == false || count < 1 || windowValid == false || windowSeconds < 1 ||
		windowSeconds > MaximumWindowSeconds || (screens != QLatin1String("static") && screens != QLatin1String("changing")) ||
		roundsValid == false || rounds < 1 || rounds > MaximumRounds ||
		(updates != QLatin1String("thumbnails") && updates != QLatin1String("realtime")) ||
		(phases != QLatin1String("both") && phases != QLatin1String("grid")))
	{
		fail(QStringLiteral("usage: %1 N [SECONDS=%2] [static|changing] [ROUNDS=%3] [thumbnails|realtime] [both|grid]   "
							"(N from 1, SECONDS from 1 to %4, ROUNDS from 1 to %5)")
				 .arg(arguments.value(0))
				 .arg(DefaultWindowSeconds)
				 .arg(DefaultRounds)
				 .arg(MaximumWindowSeconds)
				 .arg(MaximumRounds));
		return 2;
	}

	std::signal(SIGINT, handleSignal);
	std::signal(SIGTERM, handleSignal);
	std::signal(SIGHUP, handleSignal);

	// the display comes before the application, which connects to it
	XvfbDisplay display;
	if (display.start() == false)
	{
		return 1;
	}
	qputenv("DISPLAY", display.name().toLocal8Bit());
	qputenv("QT_QPA_PLATFORM", "xcb");

	TalvoCore::setupApplicationParameters();
	QApplication app(argc, argv);

	QTemporaryDir runDirectory(QDir::temp().filePath(QStringLiteral("talvo-grid-benchmark-XXXXXX")));
	if (runDirectory.isValid() == false)
	{
		fail(QStringLiteral("could not create a temporary directory: %1").arg(runDirectory.errorString()));
		return 1;
	}
	const QDir run(runDirectory.path());

	print(QStringLiteral("making a %1-bit key pair for this run in %2").arg(KeyBits).arg(run.path()));
	if (makeKeyPair(run, KeyName) == false || writeConfiguration(run, TestVncServerPluginUid) == false ||
		run.mkpath(QStringLiteral("user")) == false)
	{
		return 1;
	}

	sandboxOwnEnvironment(run, KeyName);
	// the console is on the display; its servers are not
	qputenv("QT_QPA_PLATFORM", "xcb");
	TalvoCore core(&app, TalvoCore::Component::Master, QStringLiteral("Grid Benchmark"));
	TalvoCore::config().setUserConfigurationDirectory(run.filePath(QStringLiteral("user")));

	if (TalvoCore::config().talvoServerPort() != TalvoServerBasePort ||
		TalvoCore::config().vncServerPort() != VncServerBasePort)
	{
		fail(QStringLiteral("the sandbox configuration is not in effect (server port %1)").arg(TalvoCore::config().talvoServerPort()));
		return 1;
	}

	const auto sessionIdLimit = TalvoCore::sessionIdLimit(TalvoCore::config());
	if (count > sessionIdLimit)
	{
		fail(QStringLiteral("%1 computers need session ids up to %2, but the limit is %3").arg(count).arg(count - 1).arg(sessionIdLimit));
		return 2;
	}

	if (core.initAuthentication() == false)
	{
		fail(QStringLiteral("the key \"%1\" made for this run could not be loaded").arg(KeyName));
		return 1;
	}

	if (portsAreFree(count) == false || storeRoom(count) == false)
	{
		return 1;
	}

	std::vector<Server> servers;
	servers.resize(size_t(count));
	struct ServerStop
	{
		std::vector<Server>& servers;
		~ServerStop()
		{
			stopServers(servers);
		}
	} serverStop{servers};

	const QMap<QString, QString> screenEnvironment{
		{QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"), ScreenSize},
		{QStringLiteral("TALVO_TEST_VNC_SERVER_ANIMATE"), screens == QLatin1String("changing") ? QStringLiteral("1") : QStringLiteral("0")}};
	print(QStringLiteral("starting %1 talvo-server processes with %2 %3 screens").arg(count).arg(screens, ScreenSize));
	for (int sessionId = 0; sessionId < count; ++sessionId)
	{
		servers[size_t(sessionId)].sessionId = sessionId;
		if (startServer(run, servers[size_t(sessionId)], screenEnvironment) == false)
		{
			return 1;
		}
	}

	const auto allListening = [&]() {
		return std::all_of(servers.begin(), servers.end(), [](const Server& server) {
			return server.process->state() == QProcess::Running && isListening(TalvoServerBasePort + server.sessionId) &&
				   isListening(VncServerBasePort + server.sessionId);
		});
	};
	if (waitFor(allListening, ListenTimeoutBase + ListenTimeoutPerServer * count) == false)
	{
		for (const auto& server : servers)
		{
			if (isListening(TalvoServerBasePort + server.sessionId) == false)
			{
				fail(QStringLiteral("talvo-server %1 is not listening").arg(server.sessionId));
				printServerLog(run, server.sessionId);
			}
		}
		return 1;
	}

	print(QString());
	print(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
			  .arg(QStringLiteral("phase"), -22)
			  .arg(QStringLiteral("CPU %"), 7)
			  .arg(QStringLiteral("RSS MiB"), 8)
			  .arg(QStringLiteral("fps mean"), 8)
			  .arg(QStringLiteral("fps min"), 8)
			  .arg(QStringLiteral("fps max"), 8)
			  .arg(QStringLiteral("no frame"), 8)
			  .arg(QStringLiteral("paints/frame"), 12)
			  .arg(QStringLiteral("changes/frame"), 13)
			  .arg(QStringLiteral("other/frame"), 13)
			  .arg(QStringLiteral("empty/frame"), 11));

	s_memory.start();
	QList<Figures> bare;
	QList<Figures> grid;
	for (int round = 1; round <= rounds; ++round)
	{
		Figures figures;
		if (withBareInterfaces)
		{
			if (bareInterfaces(count, windowSeconds, updateMode, QStringLiteral("(a) interfaces %1").arg(round), figures) == false)
			{
				fail(s_interrupted ? QStringLiteral("interrupted") : QStringLiteral("the bare interfaces did not all connect"));
				return 1;
			}
			printFigures(figures);
			bare.append(figures);
		}

		if (masterWithGrid(count, windowSeconds, updateMode, QStringLiteral("(b) master, grid %1").arg(round), figures) == false)
		{
			fail(s_interrupted ? QStringLiteral("interrupted") : QStringLiteral("the grid's computers did not all connect"));
			return 1;
		}
		printFigures(figures);
		grid.append(figures);
	}
	s_memory.sample();

	const auto mean = [](const QList<Figures>& list, double Figures::*field) {
		double sum = 0;
		for (const auto& figures : list)
		{
			sum += figures.*field;
		}
		return list.isEmpty() ? 0 : sum / double(list.size());
	};
	const auto sum = [](const QList<Figures>& list, qint64 Figures::*field) {
		qint64 total = 0;
		for (const auto& figures : list)
		{
			total += figures.*field;
		}
		return total;
	};

	// the console's memory over time, and its growth from the first minute on in the master's phases
	const auto& samples = s_memory.samples();
	const auto step = std::max<double>(MemoryPrintStep, samples.back().seconds / MemoryPrintLines);
	print(QString());
	print(QStringLiteral("RSS over time (s, MiB, phase):"));
	double nextPrint = 0;
	for (const auto& sample : samples)
	{
		if (sample.seconds >= nextPrint || &sample == &samples.back())
		{
			print(QStringLiteral("%1 %2  %3").arg(sample.seconds, 7, 'f', 0).arg(sample.rssMiB, 8, 'f', 1).arg(sample.phase));
			nextPrint = sample.seconds + step;
		}
	}
	const MemorySeries::Sample* firstGridSample = nullptr;
	const MemorySeries::Sample* lastGridSample = nullptr;
	for (const auto& sample : samples)
	{
		if (sample.phase.startsWith(QLatin1String("(b)")) && sample.seconds >= MemorySeries::FirstMinute)
		{
			if (firstGridSample == nullptr)
			{
				firstGridSample = &sample;
			}
			lastGridSample = &sample;
		}
	}
	const auto growth = firstGridSample != nullptr && firstGridSample->rssMiB > 0
							? QStringLiteral("%1 % (%2 MiB at %3 s, %4 MiB at %5 s)")
								  .arg(100.0 * (lastGridSample->rssMiB - firstGridSample->rssMiB) / firstGridSample->rssMiB, 0, 'f', 1)
								  .arg(firstGridSample->rssMiB, 0, 'f', 1)
								  .arg(firstGridSample->seconds, 0, 'f', 0)
								  .arg(lastGridSample->rssMiB, 0, 'f', 1)
								  .arg(lastGridSample->seconds, 0, 'f', 0)
							: QStringLiteral("- (the master's phases end within the first minute)");

	const auto bareCpu = mean(bare, &Figures::cpuPercent);
	const auto gridCpu = mean(grid, &Figures::cpuPercent);
	print(QString());
	print(QStringLiteral("N=%1 %2 screens, %3, %4 rounds of %5 s | (a) CPU %6% RSS %7 MiB fps %8 | (b) CPU %9% RSS %10 MiB "
						 "fps %11 | (b) frames %12% of (a)")
			  .arg(count)
			  .arg(screens, updates)
			  .arg(rounds)
			  .arg(windowSeconds)
			  .arg(bareCpu, 0, 'f', 1)
			  .arg(mean(bare, &Figures::rssMiB), 0, 'f', 1)
			  .arg(mean(bare, &Figures::framesMean), 0, 'f', 2)
			  .arg(gridCpu, 0, 'f', 1)
			  .arg(mean(grid, &Figures::rssMiB), 0, 'f', 1)
			  .arg(mean(grid, &Figures::framesMean), 0, 'f', 2)
			  .arg(mean(bare, &Figures::framesMean) > 0 ? 100.0 * mean(grid, &Figures::framesMean) / mean(bare, &Figures::framesMean) : 0,
				   0, 'f', 0));
	print(QStringLiteral("grid: paints per frame %1 | model changes per frame %2 (no frame: %3) | CPU against the bare "
						 "interfaces %4 | RSS growth after the first minute %5")
			  .arg(perFrame(sum(grid, &Figures::paints), sum(grid, &Figures::frames)),
				   perFrame(sum(grid, &Figures::changes), sum(grid, &Figures::frames)),
				   perFrame(sum(grid, &Figures::otherChanges), sum(grid, &Figures::frames)),
				   bareCpu > 0 ? QStringLiteral("%1x").arg(gridCpu / bareCpu, 0, 'f', 2) : QStringLiteral("-"), growth));

	stopServers(servers, &run);
	printLogSummary(run);

	return 0;
}
