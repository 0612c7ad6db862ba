// Imports 1,000 computers in 50 locations and 10,000 in 500 into the local directory of a sandboxed
// configuration, each followed by one update of a fresh directory, and prints seconds per import,
// milliseconds per update and the growth from the small to the large case.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

#include "ConfigurationTestEnvironment.h"
#include "LocalDirectory.h"
#include "LocalDirectoryPlugin.h"
#include "NetworkObjectDirectory.h"
#include "OutputCapture.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

struct Figures
{
	double importSeconds{0};
	double updateMilliseconds{0};
	int locations{0};
	int computers{0};
};

bool writeFile(const QString& fileName, int computers, int locations)
{
	QFile file(fileName);
	if (file.open(QFile::WriteOnly) == false)
	{
		return false;
	}
	for (int i = 0; i < computers; ++i)
	{
		const auto line = QStringLiteral("Room %1;pc-%2;10.%3.%4.%5;02:00:00:%6:%7:%8\n")
							  .arg(i % locations, 3, 10, QLatin1Char('0'))
							  .arg(i, 5, 10, QLatin1Char('0'))
							  .arg((i >> 16) & 0xff).arg((i >> 8) & 0xff).arg(i & 0xff)
							  .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
							  .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
							  .arg(i & 0xff, 2, 16, QLatin1Char('0'));
		file.write(line.toUtf8());
	}
	return true;
}

bool measure(LocalDirectoryPlugin& plugin, const QString& folder, int computers, int locations, Figures& figures)
{
	const auto fileName = QStringLiteral("%1/computers-%2.csv").arg(folder).arg(computers);
	if (writeFile(fileName, computers, locations) == false)
	{
		fprintf(stderr, "could not write %s\n", qUtf8Printable(fileName));
		return false;
	}

	plugin.configuration().setNetworkObjects({});

	auto result = CommandLinePluginInterface::Unknown;
	QElapsedTimer timer;
	timer.start();
	const auto output = captureOutput([&]() {
		result = plugin.handle_import({fileName, QStringLiteral("format"), QStringLiteral("%location%;%name%;%host%;%mac%")});
	});
	figures.importSeconds = double(timer.nsecsElapsed()) / 1e9;
	if (result != CommandLinePluginInterface::Successful)
	{
		fprintf(stderr, "import failed: %s\n", output.err.constData());
		return false;
	}

	LocalDirectory directory(plugin.configuration(), nullptr);
	timer.restart();
	directory.update();
	figures.updateMilliseconds = double(timer.nsecsElapsed()) / 1e6;

	figures.locations = directory.childCount(directory.rootId());
	figures.computers = int(directory.queryObjects(NetworkObject::Type::Host, NetworkObject::Attribute::None, {}).size());
	return figures.locations == locations && figures.computers == computers;
}

}


int main(int argc, char** argv)
{
	ConfigurationTestEnvironment environment;
	qputenv("TALVO_LOG_LEVEL", "crit");
	TalvoCore::setupApplicationParameters();
	QCoreApplication application(argc, argv);
	environment.setUp();

	TalvoCore core(&application, TalvoCore::Component::CLI, QStringLiteral("Benchmark"));
	TalvoCore::config().setLogToStdErr(false);

	QTemporaryDir folder;
	LocalDirectoryPlugin plugin;
	Figures small;
	Figures large;
	if (measure(plugin, folder.path(), 1000, 50, small) == false ||
		measure(plugin, folder.path(), 10000, 500, large) == false)
	{
		fprintf(stderr, "a run did not give the expected tree\n");
		return 1;
	}

	for (const auto* figures : {&small, &large})
	{
		printf("%6d computers in %3d locations: import %.3f s, update %.1f ms\n", figures->computers, figures->locations,
			   figures->importSeconds, figures->updateMilliseconds);
	}
	printf("growth for ten times the objects (linear: 10): import %.1f, update %.1f\n",
		   large.importSeconds / small.importSeconds, large.updateMilliseconds / small.updateMilliseconds);
	return 0;
}
