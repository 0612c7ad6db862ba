// Starts a core object as the named component and prints what it set up, as JSON, for tests.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "Logger.h"
#include "NetworkObjectDirectoryManager.h"
#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();
	QCoreApplication app(argc, argv);

	const auto componentName = app.arguments().value(1, QStringLiteral("Server"));
	const auto component = componentName == QLatin1String("Service") ? TalvoCore::Component::Service
																	 : TalvoCore::Component::Server;

	auto* core = new TalvoCore(&app, component, componentName);

	QJsonArray plugins;
	for (const auto* plugin : TalvoCore::pluginManager().pluginInterfaces())
	{
		plugins.append(QJsonObject{{QStringLiteral("name"), plugin->name()},
								   {QStringLiteral("uid"), plugin->uid().toString()}});
	}

	const auto& config = TalvoCore::config();
	QJsonObject result{
		{QStringLiteral("sessionId"), TalvoCore::sessionId()},
		{QStringLiteral("serverPort"), config.talvoServerPort() + TalvoCore::sessionId()},
		{QStringLiteral("logFile"), TalvoCore::logger()->logFilePath()},
		{QStringLiteral("installationId"), config.installationID()},
		{QStringLiteral("plugins"), plugins},
	};

	// optional: that many distinct warning lines of about 1 KiB each, to fill the log file
	const auto fillLines = app.arguments().value(2).toInt();
	const QString filler(1000, QLatin1Char('x'));
	for (int i = 0; i < fillLines; ++i)
	{
		qWarning() << "filler" << i << filler;
	}

	// optional: one message repeated that many times, to show how repetitions collapse
	const auto repeats = app.arguments().value(3).toInt();
	for (int i = 0; i < repeats; ++i)
	{
		qWarning() << "same message";
	}

	// optional: "directory" creates the configured network object directory, which the core
	// object then has to tear down while the plugin that made it is still loaded
	if (app.arguments().value(4) == QLatin1String("directory"))
	{
		result[QStringLiteral("directoryCreated")] =
			TalvoCore::networkObjectDirectoryManager().configuredDirectory() != nullptr;
	}

	qWarning() << "probe is about to exit";

	delete core;

	printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
	return 0;
}
