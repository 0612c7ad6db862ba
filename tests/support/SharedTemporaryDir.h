// A temporary directory that every user may enter, for what a test hands to a program it runs as another
// user: a build inside a directory closed to others cannot be reached from there.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

class SharedTemporaryDir
{
public:
	SharedTemporaryDir() :
		m_directory(base() + QStringLiteral("/talvo-shared-XXXXXX"))
	{
		m_valid = m_directory.isValid() &&
				  ::chmod(QFile::encodeName(m_directory.path()).constData(), 0755) == 0;
		if (m_valid == false)
		{
			qWarning() << "could not make a directory every user may enter below" << base();
		}
	}

	bool isValid() const
	{
		return m_valid;
	}

	QString path() const
	{
		return m_directory.path();
	}

	QString filePath(const QString& name) const
	{
		return m_directory.filePath(name);
	}

	// Copies the file under its own name, readable and executable by everyone; returns the copy's path
	// or an empty string.
	QString copy(const QString& file)
	{
		return copyAs(file, QFileInfo(file).fileName());
	}

	// The same under a name relative to this directory, whose folders it makes; a file behind a link is
	// copied itself. On the same file system a hard link stands in for the copy.
	QString copyAs(const QString& file, const QString& name)
	{
		const auto source = QFileInfo(file).canonicalFilePath();
		const auto target = filePath(name);
		const auto folder = QFileInfo(target).absolutePath();
		if (m_valid == false || source.isEmpty() || QDir().mkpath(folder) == false ||
			::chmod(QFile::encodeName(folder).constData(), 0755) != 0 ||
			(::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 &&
			 QFile::copy(source, target) == false) ||
			::chmod(QFile::encodeName(target).constData(), 0755) != 0)
		{
			qWarning() << "could not copy" << file << "to" << target;
			return {};
		}
		return target;
	}

	// Copies the build's shared libraries this process has loaded, under each name they go by in the
	// build, so that a program started with LD_LIBRARY_PATH set to path() loads the copies.
	bool copyLoadedBuildLibraries()
	{
		const auto build = QFileInfo(buildDirectory()).canonicalFilePath() + QLatin1Char('/');
		QFile maps(QStringLiteral("/proc/self/maps"));
		if (m_valid == false || build.size() <= 1 || maps.open(QFile::ReadOnly) == false)
		{
			return false;
		}

		QSet<QString> libraries;
		for (const auto& line : maps.readAll().split('\n'))
		{
			// the mapped file's path is the sixth field and may hold spaces
			const auto fields = line.simplified().split(' ');
			const auto file = fields.size() >= 6 ? QString::fromLocal8Bit(fields.mid(5).join(' ')) : QString();
			if (file.startsWith(build) && QFileInfo(file).fileName().contains(QLatin1String(".so")))
			{
				libraries.insert(file);
			}
		}

		for (const auto& library : std::as_const(libraries))
		{
			const auto copied = copy(library);
			if (copied.isEmpty())
			{
				return false;
			}
			// the program asks for the library's shorter names, which the build has as links
			const auto directory = QFileInfo(library).dir();
			for (const auto& entry : directory.entryInfoList(QDir::Files | QDir::System))
			{
				if (entry.isSymLink() && entry.canonicalFilePath() == library &&
					QFile::link(QFileInfo(copied).fileName(), filePath(entry.fileName())) == false)
				{
					qWarning() << "could not link" << entry.fileName() << "to" << copied;
					return false;
				}
			}
		}
		return true;
	}

	// A directory in here for the user alone, who may write there; returns its path or an empty string.
	QString makeDirectoryFor(const QString& name, uid_t userId, gid_t groupId)
	{
		const auto directory = filePath(name);
		const auto path = QFile::encodeName(directory);
		if (m_valid == false || ::mkdir(path.constData(), 0700) != 0 || ::chown(path.constData(), userId, groupId) != 0)
		{
			qWarning() << "could not make" << directory << "for user" << userId;
			return {};
		}
		return directory;
	}

	// Whether every user may enter the folder and each one above it.
	static bool enterableByEveryone(const QString& path)
	{
		auto current = QFileInfo(path).canonicalFilePath();
		if (current.isEmpty())
		{
			return false;
		}
		while (true)
		{
			struct stat status{};
			if (::stat(QFile::encodeName(current).constData(), &status) != 0 || S_ISDIR(status.st_mode) == false ||
				(status.st_mode & S_IXOTH) == 0)
			{
				return false;
			}
			if (current == QLatin1String("/"))
			{
				return true;
			}
			current = QFileInfo(current).path();
		}
	}

private:
	static QString buildDirectory()
	{
		// the test programs live in tests/ of the build directory
		return qEnvironmentVariable("TALVO_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
	}

	// The first temporary location that every user may enter all the way down.
	static QString base()
	{
		for (const auto& candidate : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")})
		{
			if (enterableByEveryone(candidate))
			{
				return candidate;
			}
		}
		return QDir::tempPath();
	}

	QTemporaryDir m_directory;
	bool m_valid{false};

};
