#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "ConfigurationLocalStore.h"

namespace Configuration {

namespace {

// An organisation and application name that no settings file is named after.
const QString ProbeName = QStringLiteral("settings-probe-5d0c3f7e-8a1b-4e62-9f4d-2b7a6c1e0d93");

}


QStringList LocalStore::settingsFiles() const
{
	// the settings library tells the path of its first file only, and only of an object that has read
	// its files already: one made for a name no file has shows the directories and reads nothing
	const auto directoryOf = [](QSettings::Scope scope) {
		const QSettings probe(QSettings::NativeFormat, scope, ProbeName, ProbeName);
		return QFileInfo(QFileInfo(probe.fileName()).path()).path();
	};

	const auto organization = QCoreApplication::organizationName();
	const auto application = QCoreApplication::applicationName();
	const auto filesIn = [&](const QStringList& directories) {
		QStringList files;
		if (application.isEmpty() == false)
		{
			for (const auto& directory : directories)
			{
				files.append(QStringLiteral("%1/%2/%3.conf").arg(directory, organization, application));
			}
		}
		for (const auto& directory : directories)
		{
			files.append(QStringLiteral("%1/%2.conf").arg(directory, organization));
		}
		return files;
	};

	QStringList files;
	if (scope() == Scope::User)
	{
		files.append(filesIn({directoryOf(QSettings::UserScope)}));
	}

	// the system files lie in every directory of XDG_CONFIG_DIRS, unless the program set their path
	auto systemDirectories = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
	if (systemDirectories.isEmpty() == false)
	{
		systemDirectories.removeFirst();
	}
	const auto systemDirectory = directoryOf(QSettings::SystemScope);
	if (systemDirectories.value(0) != systemDirectory)
	{
		systemDirectories = QStringList{systemDirectory};
	}
	files.append(filesIn(systemDirectories));

	return files;
}

}
