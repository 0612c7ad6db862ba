// Redirects a test process's settings and data locations to a temporary folder and watches the real ones;
// on Windows the registry, where the native settings live, to keys of the test's own.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include "RegistryTestRoot.h"
#endif

class ConfigurationTestEnvironment
{
public:
	// Construct before the application object, so no settings path has been computed yet.
	ConfigurationTestEnvironment()
	{
		const auto home = QDir::homePath();
		const auto configHome = qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
		const auto dataHome = qEnvironmentVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
		auto configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
		configDirs.append(QStringLiteral("/etc/xdg"));
		auto dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
		dataDirs.append({QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});

		for (const auto& base : QStringList{home + QStringLiteral("/.config"), configHome, dataHome,
											home + QStringLiteral("/.local/share")} + configDirs + dataDirs)
		{
			m_realLocations.append(base + QLatin1Char('/') + Organization);
		}
		m_realLocations.removeDuplicates();
		m_snapshot = snapshot();

		const auto root = m_directory.path();
		qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
		qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/home/.config")));
		qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/home/.local/share")));
		qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/home/.cache")));
		qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/home/.local/state")));
		qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/system/xdg")));
		qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/system/share")));
	}

	// Call once the application object exists.
	void setUp()
	{
		QCoreApplication::setOrganizationName(Organization);
		QCoreApplication::setApplicationName(QStringLiteral("Lumeno"));

		QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettingsPath());
		QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemSettingsPath());
	}

	bool isValid() const
	{
#ifdef Q_OS_WIN
		return m_directory.isValid() && m_registry.isValid();
#else
		return m_directory.isValid();
#endif
	}

#ifdef Q_OS_WIN
	const RegistryTestRoot& registry() const
	{
		return m_registry;
	}
#endif

	QString path() const
	{
		return m_directory.path();
	}

	QString userSettingsPath() const
	{
		return path() + QStringLiteral("/settings/user");
	}

	QString systemSettingsPath() const
	{
		return path() + QStringLiteral("/settings/system");
	}

	QString userSettingsFile() const
	{
		return userSettingsPath() + QStringLiteral("/Quessa Ixo/Lumeno.conf");
	}

	QString systemSettingsFile() const
	{
		return systemSettingsPath() + QStringLiteral("/Quessa Ixo/Lumeno.conf");
	}

	// The directories the JSON store derives for its two scopes.
	QString userDataPath() const
	{
		return path() + QStringLiteral("/home/.local/share/Quessa Ixo/Lumeno/Config");
	}

	QString systemDataPath() const
	{
		return path() + QStringLiteral("/system/xdg/Quessa Ixo/Lumeno");
	}

	const QStringList& realLocations() const
	{
		return m_realLocations;
	}

	bool realLocationsUntouched() const
	{
		return snapshot() == m_snapshot;
	}

private:
	QStringList snapshot() const
	{
		QStringList entries;
		for (const auto& location : m_realLocations)
		{
			const QFileInfo info(location);
			if (info.exists() == false)
			{
				continue;
			}
			entries.append(location + QLatin1Char(' ') + info.lastModified().toString(Qt::ISODateWithMs));
			QDirIterator it(location, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
			while (it.hasNext())
			{
				const auto entry = it.nextFileInfo();
				entries.append(QStringLiteral("%1 %2 %3").arg(entry.filePath()).arg(entry.size())
								   .arg(entry.lastModified().toString(Qt::ISODateWithMs)));
			}
		}
		return entries;
	}

	inline static const QString Organization = QStringLiteral("Quessa Ixo");

#ifdef Q_OS_WIN
	RegistryTestRoot m_registry;
#endif
	QTemporaryDir m_directory;
	QStringList m_realLocations;
	QStringList m_snapshot;

};

