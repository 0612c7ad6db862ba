// Helpers of the worker tests: where worker processes read their configuration.
#pragma once

#include <QDir>
#include <QSettings>

namespace WorkerTestSupport {

inline QString buildDir()
{
	return qEnvironmentVariable("TALVO_BUILD_DIR");
}

inline QString workerProgram()
{
	return buildDir() + QStringLiteral("/tests/bin/talvo-worker");
}

// The system configuration that worker processes read: the file behind XDG_CONFIG_DIRS, which the
// sandbox of ConfigurationTestEnvironment points into its temporary folder.
inline QString workerConfigurationFile()
{
	const auto configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
	return configDirs.value(0) + QStringLiteral("/Quessa Ixo/Lumeno.conf");
}

inline void setWorkerConfiguration(const QVariantMap& values)
{
	QDir().mkpath(QFileInfo(workerConfigurationFile()).absolutePath());
	QSettings settings(workerConfigurationFile(), QSettings::IniFormat);
	for (auto it = values.constBegin(); it != values.constEnd(); ++it)
	{
		settings.setValue(it.key(), it.value());
	}
}

inline void clearWorkerConfiguration()
{
	QFile::remove(workerConfigurationFile());
}

// A clean configuration that points worker processes at the manager's port and the test's log directory.
inline void prepareWorkerConfiguration(int port, const QString& logDirectory)
{
	clearWorkerConfiguration();
	setWorkerConfiguration({{QStringLiteral("Network/FeatureWorkerManagerPort"), port},
							{QStringLiteral("Logging/LogFileDirectory"), logDirectory},
							{QStringLiteral("Logging/LogToStdErr"), true}});
}


}
