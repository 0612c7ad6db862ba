// What a large system configuration costs the start-up of talvo-cli ("config get" of its last key) and of
// talvo-server (until it listens), against Qt's QSettings reading the same file (all keys and their values)
// in a process of its own (talvo-config-load-reader, which links Qt Core only). Each figure is what the
// keys add: every run starts the program once on the file and once on a configuration without the extra
// keys, and the figure is the median of the differences; for a few thousand keys it drowns in the spread of
// the start-up itself. Beside them, warm in this process, QSettings and the configuration store's load
// (the step of every program's start-up that reads the file) on the same file, each the median of the runs.
// Processor seconds (user and system, all threads) are the figures to compare on a shared machine;
// wall-clock seconds follow.
// Usage: talvo-config-load-benchmark [RUNS=11] [KEYS...] (default 1000 10000 50000 200000, in one group).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

#include "CliSandbox.h"
#include "ConfigurationFiles.h"
#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"
#include "ProcessTimes.h"
#include "ServerTestSupport.h"
#include "SettingsLibraryRead.h"

using ConfigurationFiles::Layout;

namespace {

constexpr int DefaultRuns = 11;
constexpr int ProcessTimeout = 600000;

struct Cost
{
	double processor{0};
	double wall{0};
};

double threadProcessorSeconds()
{
	timespec time{};
	::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
	return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

double childrenProcessorSeconds()
{
	rusage usage{};
	::getrusage(RUSAGE_CHILDREN, &usage);
	const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
	return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost median(QList<Cost> costs)
{
	const auto middle = costs.size() / 2;
	std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.processor < b.processor; });
	Cost result{costs[middle].processor, 0};
	std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.wall < b.wall; });
	result.wall = costs[middle].wall;
	return result;
}

// One start of a program on the configuration with or without the extra keys; false when it failed.
using Start = std::function<bool(bool withKeys, Cost& cost)>;

// The median of what the keys add to a start, each run measured against a start without them right before.
bool increase(const Start& start, int runs, Cost& cost)
{
	QList<Cost> differences;
	for (int run = 0; run < runs; ++run)
	{
		Cost without;
		Cost with;
		if (start(false, without) == false || start(true, with) == false)
		{
			return false;
		}
		differences.append({with.processor - without.processor, with.wall - without.wall});
	}
	cost = median(differences);
	return true;
}

bool runToEnd(const QString& program, const QStringList& arguments, Cost& cost)
{
	QProcess process;
	QElapsedTimer wall;
	wall.start();
	const auto processor = childrenProcessorSeconds();
	process.start(program, arguments);
	if (process.waitForFinished(ProcessTimeout) == false || process.exitCode() != 0)
	{
		std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
		return false;
	}
	cost = {childrenProcessorSeconds() - processor, double(wall.nsecsElapsed()) / 1e9};
	return true;
}

bool settingsLibraryProcess(const QByteArray& content, int runs, Cost& cost)
{
	QTemporaryDir directory;
	const auto reader = QCoreApplication::applicationDirPath() + QStringLiteral("/talvo-config-load-reader");
	const auto emptyFile = directory.filePath(QStringLiteral("empty.conf"));
	const auto file = directory.filePath(QStringLiteral("Lumeno.conf"));
	return ConfigurationFiles::writeFile(emptyFile, {}) && ConfigurationFiles::writeFile(file, content) &&
		   increase([&](bool withKeys, Cost& once) { return runToEnd(reader, {withKeys ? file : emptyFile}, once); },
					runs, cost);
}

// Both warm, in this process, each run on a file name of its own: the settings library would answer a
// second read of a file from memory.
void inProcess(const QByteArray& content, int keys, int runs, Cost& settingsLibrary, Cost& store)
{
	QTemporaryDir directory;
	QList<Cost> settingsCosts;
	QList<Cost> storeCosts;
	for (int run = 0; run < runs; ++run)
	{
		const auto plainFile = directory.filePath(QStringLiteral("plain%1.conf").arg(run));
		ConfigurationFiles::writeFile(plainFile, content);
		QElapsedTimer wall;
		wall.start();
		auto processor = threadProcessorSeconds();
		readEveryValue(plainFile);
		settingsCosts.append({threadProcessorSeconds() - processor, double(wall.nsecsElapsed()) / 1e9});

		const auto settingsDirectory = directory.filePath(QStringLiteral("store%1").arg(run));
		ConfigurationFiles::writeFile(settingsDirectory + QStringLiteral("/Quessa Ixo/Lumeno.conf"), content);
		QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDirectory);
		wall.restart();
		processor = threadProcessorSeconds();
		{
			Configuration::LocalStore localStore(Configuration::Store::Scope::System);
			const Configuration::Object object(&localStore);
			if (object.hasValue(ConfigurationFiles::keyName(keys - 1), QStringLiteral("Bulk")) == false)
			{
				std::fprintf(stderr, "the store read nothing\n");
			}
		}
		storeCosts.append({threadProcessorSeconds() - processor, double(wall.nsecsElapsed()) / 1e9});
	}
	settingsLibrary = median(settingsCosts);
	store = median(storeCosts);
}

bool cliStartUp(int keys, int runs, Cost& cost)
{
	CliSandbox without({QStringLiteral("linux-platform")});
	CliSandbox with({QStringLiteral("linux-platform")});
	if (without.isValid() == false || with.isValid() == false ||
		ConfigurationFiles::appendTo(with.systemSettingsFile(), ConfigurationFiles::settingsText(keys, Layout::OneGroup)) == false)
	{
		std::fprintf(stderr, "could not set up talvo-cli\n");
		return false;
	}

	return increase(
		[&](bool withKeys, Cost& once) {
			const QStringList arguments{QStringLiteral("config"), QStringLiteral("get"),
										QStringLiteral("Bulk/") + ConfigurationFiles::keyName(keys - 1)};
			QElapsedTimer wall;
			wall.start();
			const auto processor = childrenProcessorSeconds();
			const auto result = (withKeys ? with : without).run(arguments, {}, {}, ProcessTimeout);
			once = {childrenProcessorSeconds() - processor, double(wall.nsecsElapsed()) / 1e9};
			// without the keys it fails to find the key, after the same start-up
			const auto expected = withKeys ? ConfigurationFiles::valueOf(keys - 1).toUtf8() + '\n' : QByteArray("[FAIL]\n");
			if (result.finished == false || result.output != expected)
			{
				std::fprintf(stderr, "talvo-cli failed: %s%s\n", result.output.constData(), result.error.constData());
				return false;
			}
			return true;
		},
		runs, cost);
}

// Each start with ports of its own, so that the last one's closing sockets are in nobody's way.
bool serverStartUp(int keys, int runs, Cost& cost)
{
	const auto keysText = ConfigurationFiles::settingsText(keys, Layout::OneGroup);
	return increase(
		[&](bool withKeys, Cost& once) {
			ServerTest::ServerRun server;
			if (withKeys && ConfigurationFiles::appendTo(server.configurationFile(), keysText) == false)
			{
				return false;
			}
			QElapsedTimer wall;
			wall.start();
			if (server.start() == false)
			{
				std::fprintf(stderr, "talvo-server did not start: %s\n", server.log().constData());
				return false;
			}
			once = {processorSeconds(server.process().processId()), double(wall.nsecsElapsed()) / 1e9};
			server.stop();
			return true;
		},
		runs, cost);
}

}


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);

	const auto runs = argc > 1 ? QByteArray(argv[1]).toInt() : DefaultRuns;
	QList<int> sizes;
	for (int argument = 2; argument < argc; ++argument)
	{
		sizes.append(QByteArray(argv[argument]).toInt());
	}
	if (sizes.isEmpty())
	{
		sizes = {1000, 10000, 50000, 200000};
	}
	if (runs <= 0 || std::any_of(sizes.cbegin(), sizes.cend(), [](int size) { return size <= 0; }))
	{
		std::fprintf(stderr, "usage: %s [RUNS=%d] [KEYS...]\n", argv[0], DefaultRuns);
		return 1;
	}
	if (qEnvironmentVariableIsEmpty("TALVO_BUILD_DIR"))
	{
		qputenv("TALVO_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
	}
	QCoreApplication::setOrganizationName(QStringLiteral("Quessa Ixo"));
	QCoreApplication::setApplicationName(QStringLiteral("Lumeno"));

	std::printf("what the keys add to a start, the median of %d runs\n", runs);

	struct Row
	{
		int keys;
		Cost settingsLibrary;
		Cost cli;
		Cost server;
		Cost warmSettingsLibrary;
		Cost warmStore;
	};
	QList<Row> rows;
	for (const auto keys : std::as_const(sizes))
	{
		const auto content = ConfigurationFiles::settingsText(keys, Layout::OneGroup);
		Row row{keys, {}, {}, {}, {}, {}};
		if (settingsLibraryProcess(content, runs, row.settingsLibrary) == false ||
			cliStartUp(keys, runs, row.cli) == false || serverStartUp(keys, runs, row.server) == false)
		{
			return 1;
		}
		inProcess(content, keys, runs, row.warmSettingsLibrary, row.warmStore);
		rows.append(row);
	}

	for (const auto processor : {true, false})
	{
		std::printf("\n%s seconds: added to a start | warm, in this process\n",
					processor ? "processor" : "wall-clock");
		std::printf("%8s | %9s | %9s %6s | %9s %6s | %9s | %9s %6s\n", "keys", "QSettings", "talvo-cli", "ratio",
					"server", "ratio", "QSettings", "store", "ratio");
		for (const auto& row : std::as_const(rows))
		{
			const auto pick = [processor](const Cost& cost) { return processor ? cost.processor : cost.wall; };
			const auto reference = pick(row.settingsLibrary);
			const auto warmReference = pick(row.warmSettingsLibrary);
			std::printf("%8d | %9.3f | %9.3f %6.2f | %9.3f %6.2f | %9.3f | %9.3f %6.2f\n", row.keys, reference,
						pick(row.cli), pick(row.cli) / reference, pick(row.server), pick(row.server) / reference,
						warmReference, pick(row.warmStore), pick(row.warmStore) / warmReference);
		}
	}

	return 0;
}
