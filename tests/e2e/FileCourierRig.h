// What the file courier's end-to-end tests look at on the students' side: a file's digest, and the session
// workers of a feature per student, told apart by the network namespace of the student's server.
#pragma once

#include <sys/stat.h>
#include <climits>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace FileCourierRig {

inline QByteArray sha256(const QString& path)
{
	QFile file(path);
	QCryptographicHash hash(QCryptographicHash::Sha256);
	return file.open(QFile::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray("<unreadable>");
}

// The network namespace of a process, as the kernel names it ("net:[4026532242]"), empty once it is gone.
inline QByteArray networkNamespace(qint64 pid)
{
	char target[PATH_MAX];
	const auto length = ::readlink(QByteArray("/proc/" + QByteArray::number(pid) + "/ns/net").constData(), target, sizeof(target));
	return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// The network namespaces of the live talvo-workers of the feature, from one look at /proc. Left out: a worker
// that has ended but is not reaped yet, and a child that a worker forked to run a program (such as loginctl),
// which carries the worker's command line until its exec. Other runs of this test on the machine have workers
// of their own, told apart by their namespaces.
inline QList<QByteArray> workerNamespaces(const QString& featureUid)
{
	struct Candidate
	{
		qint64 pid;
		qint64 parent;
		QByteArray network;
	};
	QList<Candidate> candidates;
	const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
	for (const auto& entry : entries)
	{
		QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
		QFile status(QStringLiteral("/proc/%1/stat").arg(entry));
		if (commandLine.open(QFile::ReadOnly) == false || status.open(QFile::ReadOnly) == false)
		{
			continue;
		}
		const auto arguments = commandLine.readAll().split('\0');
		const auto fields = status.readAll();
		// after the name in parentheses: the state, then the parent's pid
		const auto rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
		const auto state = rest.value(0);
		if (arguments.size() >= 2 && arguments.at(0).endsWith("talvo-worker") && arguments.at(1) == featureUid.toUtf8() &&
			state != "Z" && state != "X")
		{
			candidates.append({entry.toLongLong(), rest.value(1).toLongLong(), networkNamespace(entry.toLongLong())});
		}
	}

	QList<QByteArray> namespaces;
	for (const auto& candidate : std::as_const(candidates))
	{
		const auto forkedByWorker = std::any_of(candidates.cbegin(), candidates.cend(),
												[&](const Candidate& other) { return other.pid == candidate.parent; });
		if (forkedByWorker == false)
		{
			namespaces.append(candidate.network);
		}
	}
	return namespaces;
}

inline bool userMayRun(const QString& program)
{
	auto directory = QFileInfo(program).absoluteDir();
	do
	{
		struct stat status{};
		if (::stat(QFile::encodeName(directory.path()).constData(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
		{
			return false;
		}
	} while (directory.cdUp());
	return true;
}

}
