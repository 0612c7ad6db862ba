// Files with exact modes, the openssl program as an independent peer, and pair IDs as the tests expect them.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include "crypto/Crypto.h"

namespace KeyPairsTest {

constexpr int ProcessTimeout = 60000;

inline QByteArray readFile(const QString& fileName)
{
	QFile file(fileName);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent directories and the file with exactly the mode given.
inline bool writeFile(const QString& fileName, const QByteArray& data, mode_t mode)
{
	QDir().mkpath(QFileInfo(fileName).absolutePath());
	QFile file(fileName);
	return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(data) == data.size() && file.flush() &&
		   ::chmod(QFile::encodeName(fileName).constData(), mode) == 0;
}

// The permission bits of a file, -1 when it is not there; links are not followed.
inline int fileMode(const QString& fileName)
{
	struct stat status{};
	if (::lstat(QFile::encodeName(fileName).constData(), &status) != 0)
	{
		return -1;
	}
	return int(status.st_mode & 07777);
}

// Every entry below a directory with its mode and size, to tell that nothing changed.
inline QStringList treeOf(const QString& directory)
{
	QStringList entries;
	QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
					QDirIterator::Subdirectories);
	while (it.hasNext())
	{
		const auto path = it.next();
		entries.append(QStringLiteral("%1 %2 %3").arg(path).arg(fileMode(path), 0, 8).arg(it.fileInfo().size()));
	}
	entries.sort();
	return entries;
}

// What the openssl program prints for the arguments; empty when it fails.
inline QByteArray openssl(const QStringList& arguments)
{
	QProcess process;
	process.start(QStringLiteral("openssl"), arguments);
	process.closeWriteChannel();
	if (process.waitForFinished(ProcessTimeout) == false || process.exitStatus() != QProcess::NormalExit ||
		process.exitCode() != 0)
	{
		process.kill();
		process.waitForFinished(ProcessTimeout);
		return {};
	}
	return process.readAllStandardOutput();
}

inline bool hasOpenssl()
{
	return QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() == false;
}

// The pair ID as users compare it: Qt's hash of the standard DER form of the public key, in hexadecimal.
inline QString pairIdOf(const QByteArray& publicKeyDer)
{
	return QStringLiteral("%1").arg(quint64(qHash(QByteArrayView(publicKeyDer), 0)), 8, 16, QLatin1Char('0'));
}

}
