#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>

#include "LinuxFilesystemFunctions.h"
#include "LinuxUserFunctions.h"

namespace {

const auto ProductDirectoryName = QStringLiteral("Lumeno");

struct FileIdentity
{
	dev_t device{0};
	ino_t inode{0};

	bool operator==(const FileIdentity& other) const
	{
		return device == other.device && inode == other.inode;
	}
};

QByteArrayList directoryEntries(const QByteArray& path)
{
	QByteArrayList entries;

	auto directory = ::opendir(path.constData());
	if (directory == nullptr)
	{
		return entries;
	}

	while (const auto entry = ::readdir(directory))
	{
		const QByteArray name(entry->d_name);
		if (name != "." && name != "..")
		{
			entries.append(name);
		}
	}

	::closedir(directory);

	return entries;
}

bool identityOf(int fd, FileIdentity* identity)
{
	struct stat status{};
	if (::fstat(fd, &status) != 0)
	{
		return false;
	}
	*identity = {status.st_dev, status.st_ino};
	return true;
}

}


QString LinuxFilesystemFunctions::userDataPath()
{
	// relative paths in XDG variables are invalid and to be ignored
	auto dataHome = qEnvironmentVariable("XDG_DATA_HOME");
	if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
	{
		dataHome = QDir::homePath() + QStringLiteral("/.local/share");
	}

	return dataHome + QLatin1Char('/') + ProductDirectoryName;
}



QString LinuxFilesystemFunctions::machineDataPath()
{
	return QStringLiteral("/var/lib/") + ProductDirectoryName.toLower();
}



QString LinuxFilesystemFunctions::machineTempPath()
{
	return QStringLiteral("/tmp");
}



QString LinuxFilesystemFunctions::fileOwnerGroup(const QString& filePath)
{
	struct stat status{};
	if (::stat(QFile::encodeName(filePath).constData(), &status) != 0)
	{
		const auto error = errno;
		qCritical() << "could not read the owner group of" << filePath << qt_error_string(error);
		return {};
	}

	const auto name = LinuxUserFunctions::groupName(status.st_gid);
	if (name.isEmpty())
	{
		qCritical() << "could not look up group" << status.st_gid << "owning" << filePath;
	}

	return name;
}



bool LinuxFilesystemFunctions::setFileOwnerGroup(const QString& filePath, const QString& ownerGroup)
{
	const auto groupId = LinuxUserFunctions::groupId(ownerGroup);
	if (groupId.has_value() == false)
	{
		qCritical() << "could not look up group" << ownerGroup;
		return false;
	}

	if (::chown(QFile::encodeName(filePath).constData(), uid_t(-1), *groupId) != 0)
	{
		const auto error = errno;
		qCritical() << "could not make" << ownerGroup << "the owner group of" << filePath << qt_error_string(error);
		return false;
	}

	return true;
}



bool LinuxFilesystemFunctions::setFileOwnerGroupPermissions(const QString& filePath, QFileDevice::Permissions permissions)
{
	// only the owner and the owner group get access, nobody else
	const auto mode = fileMode(permissions) & (S_IRWXU | S_IRWXG);

	if (::chmod(QFile::encodeName(filePath).constData(), mode) != 0)
	{
		const auto error = errno;
		qCritical() << "could not set the permissions of" << filePath << "to" << Qt::oct << mode << qt_error_string(error);
		return false;
	}

	return true;
}



// No log lines here: the logger opens its own file through this, while it holds its lock.
bool LinuxFilesystemFunctions::openFileSecurely(QFile* file, QIODevice::OpenMode openMode, QFileDevice::Permissions permissions)
{
	if (file == nullptr || file->isOpen() || file->fileName().isEmpty())
	{
		return false;
	}

	const auto reading = openMode.testFlag(QIODevice::ReadOnly);
	const auto writing = openMode.testFlag(QIODevice::WriteOnly) || openMode.testFlag(QIODevice::Append);
	if (reading == false && writing == false)
	{
		return false;
	}

	// Qt truncates a file opened for writing only unless it appends or creates it anew
	const auto truncate = openMode.testFlag(QIODevice::Truncate) ||
						  (writing && reading == false && openMode.testFlag(QIODevice::Append) == false &&
						   openMode.testFlag(QIODevice::NewOnly) == false);

	int flags = O_NOFOLLOW | O_CLOEXEC;
	flags |= reading && writing ? O_RDWR : (writing ? O_WRONLY : O_RDONLY);
	if (writing && openMode.testFlag(QIODevice::ExistingOnly) == false)
	{
		flags |= O_CREAT;
	}
	if (openMode.testFlag(QIODevice::NewOnly))
	{
		flags |= O_CREAT | O_EXCL;
	}

	// Nothing is truncated yet: first make sure that the path names the file itself, not a link.
	const auto mode = fileMode(permissions);
	const auto encodedName = QFile::encodeName(file->fileName());
	const auto fd = ::open(encodedName.constData(), flags, mode);
	if (fd < 0)
	{
		return false;
	}

	auto readableForAMoment = false;
	const auto fail = [&]() {
		file->close();
		if (readableForAMoment)
		{
			::fchmod(fd, mode);
		}
		::close(fd);
		return false;
	};

	FileIdentity checkedIdentity;
	if (identityOf(fd, &checkedIdentity) == false)
	{
		return fail();
	}

	// The file object opens the path once more, so that it keeps its name. It must not truncate
	// then, since a link may have taken the file's place meanwhile: writing alone would truncate,
	// so such a file is opened for reading too, which needs owner read access for a moment.
	auto secondMode = (openMode & ~(QIODevice::Truncate | QIODevice::NewOnly)) | QIODevice::ExistingOnly;
	if (truncate && reading == false && openMode.testFlag(QIODevice::Append) == false)
	{
		secondMode |= QIODevice::ReadOnly;
		if (::fchmod(fd, mode | S_IRUSR) != 0)
		{
			return fail();
		}
		readableForAMoment = true;
	}

	if (file->open(secondMode) == false)
	{
		return fail();
	}

	FileIdentity openedIdentity;
	if (identityOf(file->handle(), &openedIdentity) == false || (openedIdentity == checkedIdentity) == false)
	{
		return fail();
	}

	if (truncate && file->resize(0) == false)
	{
		return fail();
	}

	// fchmod is not limited by the umask and acts on the opened file, whatever the path names by now
	if (::fchmod(fd, mode) != 0)
	{
		return fail();
	}

	::close(fd);

	return true;
}



PlatformCoreFunctions::ProcessId LinuxFilesystemFunctions::processHoldingFile(const QString& filePath)
{
	struct stat fileStatus{};
	if (::stat(QFile::encodeName(filePath).constData(), &fileStatus) != 0)
	{
		return PlatformCoreFunctions::InvalidProcessId;
	}
	const FileIdentity fileIdentity{fileStatus.st_dev, fileStatus.st_ino};

	const auto ownProcessId = PlatformCoreFunctions::ProcessId(::getpid());

	// Descriptors of other users' processes are visible to root only; those processes are skipped.
	for (const auto& processName : directoryEntries(QByteArrayLiteral("/proc")))
	{
		bool isProcessId = false;
		const auto processId = PlatformCoreFunctions::ProcessId(processName.toLongLong(&isProcessId));
		if (isProcessId == false || processId <= 0 || processId == ownProcessId)
		{
			continue;
		}

		const auto descriptorDirectory = QByteArrayLiteral("/proc/") + processName + QByteArrayLiteral("/fd/");
		for (const auto& descriptor : directoryEntries(descriptorDirectory))
		{
			// stat follows the descriptor's link to the open file, whatever name it was opened by
			struct stat status{};
			if (::stat((descriptorDirectory + descriptor).constData(), &status) == 0 &&
				FileIdentity{status.st_dev, status.st_ino} == fileIdentity)
			{
				return processId;
			}
		}
	}

	return PlatformCoreFunctions::InvalidProcessId;
}



mode_t LinuxFilesystemFunctions::fileMode(QFileDevice::Permissions permissions)
{
	mode_t mode = 0;

	if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser))
	{
		mode |= S_IRUSR;
	}
	if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser))
	{
		mode |= S_IWUSR;
	}
	if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser))
	{
		mode |= S_IXUSR;
	}
	if (permissions & QFileDevice::ReadGroup)
	{
		mode |= S_IRGRP;
	}
	if (permissions & QFileDevice::WriteGroup)
	{
		mode |= S_IWGRP;
	}
	if (permissions & QFileDevice::ExeGroup)
	{
		mode |= S_IXGRP;
	}
	if (permissions & QFileDevice::ReadOther)
	{
		mode |= S_IROTH;
	}
	if (permissions & QFileDevice::WriteOther)
	{
		mode |= S_IWOTH;
	}
	if (permissions & QFileDevice::ExeOther)
	{
		mode |= S_IXOTH;
	}

	return mode;
}
