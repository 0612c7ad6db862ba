#include <QCoreApplication>
#include <QDir>
#include <QHostInfo>
#include <QStandardPaths>

#include "Filesystem.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

// Two separators in a row become one, except at the very start, where they begin a network path.
QString collapseSeparators(const QString& path)
{
	if (path.size() < 4)
	{
		return path;
	}

	const auto separator = QDir::separator();
	const QString doubled = QStringLiteral("%1%1").arg(separator);

	auto rest = path.mid(2);
	rest.replace(doubled, separator);
	return path.left(2) + rest;
}

QString writableLocation(QStandardPaths::StandardLocation location)
{
	return QStandardPaths::writableLocation(location);
}

}


QString Filesystem::expandPath(QString path) const
{
	auto& platform = TalvoCore::platform();
	const auto home = QDir::homePath();
	const auto hostName = QHostInfo::localHostName();
	const auto userDataPath = platform.filesystem().userDataPath();
	const auto machineDataPath = platform.filesystem().machineDataPath();
	const auto tempPath = QDir::tempPath();

	const std::pair<const char*, QString> placeholders[] = {
		{"%HOME%", home},
		{"$HOME", home},
		{"%HOSTNAME%", hostName},
		{"$HOSTNAME", hostName},
		{"%PROFILE%", home},
		{"$PROFILE", home},
		{"%USER%", platform.users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName)},
		{"%DESKTOP%", writableLocation(QStandardPaths::DesktopLocation)},
		{"%DOCUMENTS%", writableLocation(QStandardPaths::DocumentsLocation)},
		{"%DOWNLOADS%", writableLocation(QStandardPaths::DownloadLocation)},
		{"%PICTURES%", writableLocation(QStandardPaths::PicturesLocation)},
		{"%VIDEOS%", writableLocation(QStandardPaths::MoviesLocation)},
		{"%APPDATA%", userDataPath},
		{"$APPDATA", userDataPath},
		{"%GLOBALAPPDATA%", machineDataPath},
		{"$GLOBALAPPDATA", machineDataPath},
		{"%TMP%", tempPath},
		{"$TMP", tempPath},
		{"%TEMP%", tempPath},
		{"$TEMP", tempPath},
	};

	for (const auto& [placeholder, value] : placeholders)
	{
		path.replace(QLatin1String(placeholder), value);
	}

	return collapseSeparators(QDir::toNativeSeparators(path));
}



QString Filesystem::shrinkPath(QString path) const
{
	auto& platform = TalvoCore::platform();

	path = QDir::toNativeSeparators(path);

	const std::pair<QString, const char*> directories[] = {
		{QDir::tempPath(), "TEMP"},
		{platform.filesystem().userDataPath(), "APPDATA"},
		{platform.filesystem().machineDataPath(), "GLOBALAPPDATA"},
		{writableLocation(QStandardPaths::DesktopLocation), "DESKTOP"},
		{writableLocation(QStandardPaths::DocumentsLocation), "DOCUMENTS"},
		{writableLocation(QStandardPaths::DownloadLocation), "DOWNLOADS"},
		{writableLocation(QStandardPaths::PicturesLocation), "PICTURES"},
		{writableLocation(QStandardPaths::MoviesLocation), "VIDEOS"},
		{QDir::homePath(), "HOME"},
	};

	for (const auto& [directory, name] : directories)
	{
		const auto nativeDirectory = QDir::toNativeSeparators(directory);
		if (nativeDirectory.isEmpty() == false && path.startsWith(nativeDirectory))
		{
			path.replace(nativeDirectory, QStringLiteral("%%1%").arg(QLatin1String(name)));
			break;
		}
	}

	if (path.size() <= 3)
	{
		return QDir::toNativeSeparators(path);
	}

	return QDir::toNativeSeparators(collapseSeparators(path));
}



bool Filesystem::ensurePathExists(const QString& path) const
{
	const auto expandedPath = TalvoCore::filesystem().expandPath(path);

	if (path.isEmpty() || QDir(expandedPath).exists())
	{
		return true;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "creating " << path << "=>" << expandedPath;
	}

	QStringList missingNames;
	auto current = expandedPath;
	while (current.isEmpty() == false && QDir(current).exists() == false)
	{
		const auto name = QDir(current).dirName();
		missingNames.prepend(name);
		current.chop(name.size() + 1);
	}

	if (current.isEmpty())
	{
		return false;
	}

	return QDir(current).mkpath(missingNames.join(QDir::separator()));
}



QString Filesystem::privateKeyPath(const QString& name) const
{
	return keyFilePath(TalvoCore::config().privateKeyBaseDir(), name);
}



QString Filesystem::publicKeyPath(const QString& name) const
{
	return keyFilePath(TalvoCore::config().publicKeyBaseDir(), name);
}



QString Filesystem::screenshotDirectoryPath() const
{
	return expandPath(TalvoCore::config().screenshotDirectory());
}



QString Filesystem::serverFilePath() const
{
	return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QDir::separator() +
									QStringLiteral("talvo-server") + TalvoCore::executableSuffix());
}



QString Filesystem::workerFilePath() const
{
	return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QDir::separator() +
									QStringLiteral("talvo-worker") + TalvoCore::executableSuffix());
}



QString Filesystem::keyFilePath(const QString& baseDirectory, const QString& name) const
{
	// the name becomes a directory name: anything but a plain name could leave the key directory
	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		qCritical() << "invalid authentication key name" << name;
		return {};
	}

	return QDir::toNativeSeparators(expandPath(baseDirectory) + QDir::separator() + name +
									QDir::separator() + QStringLiteral("key"));
}
