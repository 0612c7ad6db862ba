// The shell starts one talvo-cli per line: times "shell run" of N "config get" lines, each a process that
// brings up the core and its plugins, against N runs of "talvo-cli -v", which starts no core at all.
// Prints milliseconds per line of both. Runs the build's talvo-cli in a sandbox with all built plugins.
// Usage: talvo-cli-startup-benchmark [N=100]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

#include "CliSandbox.h"

namespace {

constexpr int DefaultLines = 100;

QStringList builtPlugins()
{
	QStringList plugins;
	const QDir directory(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/plugins"));
	for (const auto& file : directory.entryList({QStringLiteral("*.so")}, QDir::Files))
	{
		plugins.append(file.chopped(3));
	}
	return plugins;
}

}


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);

	const auto lines = argc > 1 ? QByteArray(argv[1]).toInt() : DefaultLines;
	if (lines <= 0)
	{
		std::fprintf(stderr, "usage: %s [N=%d]\n", argv[0], DefaultLines);
		return 1;
	}
	if (qEnvironmentVariableIsEmpty("TALVO_BUILD_DIR"))
	{
		qputenv("TALVO_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
	}

	CliSandbox cli(builtPlugins());
	if (cli.isValid() == false)
	{
		std::fprintf(stderr, "could not set up the sandbox\n");
		return 1;
	}
	cli.setValue(QStringLiteral("Network/TalvoServerPort"), 11100);

	QFile script(cli.filePath(QStringLiteral("script")));
	if (script.open(QFile::WriteOnly) == false)
	{
		return 1;
	}
	for (int line = 0; line < lines; ++line)
	{
		script.write("config get Network/TalvoServerPort\n");
	}
	script.close();

	QElapsedTimer timer;
	timer.start();
	const auto shellRun = cli.run({QStringLiteral("shell"), QStringLiteral("run"), script.fileName()});
	const auto shellMilliseconds = timer.elapsed();
	if (shellRun.exitCode != 0 || shellRun.output.count("11100\n") != lines)
	{
		std::fprintf(stderr, "shell run failed: %s%s\n", shellRun.output.constData(), shellRun.error.constData());
		return 1;
	}

	timer.restart();
	for (int run = 0; run < lines; ++run)
	{
		if (cli.run({QStringLiteral("-v")}).exitCode != 0)
		{
			std::fprintf(stderr, "talvo-cli -v failed\n");
			return 1;
		}
	}
	const auto versionMilliseconds = timer.elapsed();

	std::printf("plugins: %lld\n", qlonglong(builtPlugins().size()));
	std::printf("shell run of %d config get lines: %.1f ms per line\n", lines, double(shellMilliseconds) / lines);
	std::printf("talvo-cli -v, %d runs: %.1f ms per run\n", lines, double(versionMilliseconds) / lines);
	std::printf("core and plugins per line: %.1f ms\n", double(shellMilliseconds - versionMilliseconds) / lines);

	return 0;
}
