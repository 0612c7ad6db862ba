// The file courier's end-to-end rig: a room of students, each a real talvo-server in a network namespace of
// its own whose session belongs to a test user and has an X display of its own, a computer that never
// connects, and this process as the console with the run's key; and what the tests look at on the students'
// side: a file's digest, and the session workers of a feature per student, told apart by the network
// namespace of the student's server.
#pragma once

#include <climits>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "AuthenticationCredentials.h"
#include "ComputerControlInterface.h"
#include "RfbTestSupport.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "TalvoConfiguration.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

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


struct Student
{
	const TestUser* user{nullptr};
	// the feature whose session worker's log workerLog() reads
	QString featureUid;
	// torn down from the bottom: the server goes before its namespace, the display last
	VirtualDisplay display;
	std::unique_ptr<StudentRig::Student> rig;
	ServerTest::ServerRun server;
	ComputerControlInterface::Pointer computer;
	qsizetype logStart{0};
	qsizetype workerLogStart{0};
	// the server's, which its workers inherit
	QByteArray network;

	// the workers of the feature in the student's session log into one file
	QByteArray workerLog() const
	{
		QFile file(QDir(server.logDirectory())
					   .filePath(QStringLiteral("Lumeno FeatureWorker-%1.log").arg(featureUid.mid(1, featureUid.size() - 2))));
		return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
	}

	// what the server logs from the test's start on; the event loop runs meanwhile
	bool waitForServerLog(const QByteArray& text, int timeout) const
	{
		return QTest::qWaitFor([&]() { return server.log().mid(logStart).contains(text); }, timeout);
	}

	QString runDirectory() const
	{
		return QFileInfo(server.logDirectory()).absolutePath();
	}

	~Student()
	{
		computer.reset();
	}
};

class Classroom
{
public:
	enum class Result
	{
		Ready,
		Skipped, // this machine cannot hold the rig: error() says why
		Failed
	};

	static constexpr int Timeout = 30000;

	// Starts the students (the caller's function adds its settings and starts each server, which prepareServer
	// has readied) and connects this process to them as the console.
	Result setUp(const QString& featureUid, const std::vector<const TestUser*>& users,
				 const std::function<bool(Student&, int)>& startServer)
	{
		if (::geteuid() != 0)
		{
			return skip(QStringLiteral("the students live in network namespaces and their session workers run as other users: run as root"));
		}
		if (m_standIns.isValid() == false || StandInLoginctl::write(m_standIns.path()) == false)
		{
			return fail(QStringLiteral("cannot write the stand-in loginctl"));
		}
		// the servers' folders lie in this test's temporary folder, which the users' workers must pass through
		for (auto directory = QDir(QDir::tempPath()); directory.path() != QStringLiteral("/tmp") && directory.isRoot() == false;
			 directory.cdUp())
		{
			if (QFile::setPermissions(directory.path(), QFile::permissions(directory.path()) | QFile::ExeOther) == false)
			{
				return fail(QStringLiteral("cannot open %1 to other users").arg(directory.path()));
			}
		}
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			return skip(m_bridge->error());
		}

		for (int index = 0; index < int(users.size()); ++index)
		{
			auto student = std::make_unique<Student>();
			student->user = users.at(std::size_t(index));
			student->featureUid = featureUid;
			if (student->user->isValid() == false)
			{
				return fail(QStringLiteral("no test user"));
			}
			if (student->display.isValid() == false)
			{
				return skip(student->display.error());
			}
			// the worker in the namespace reaches the display through its socket file, not the abstract one
			const auto displaySocket = QStringLiteral("/tmp/.X11-unix/X") + student->display.name().mid(1);
			if (QFileInfo::exists(displaySocket) == false)
			{
				return skip(QStringLiteral("the display has no socket file %1").arg(displaySocket));
			}
			student->rig = std::make_unique<StudentRig::Student>(*m_bridge, index);
			if (student->rig->isValid() == false)
			{
				return fail(student->rig->error());
			}
			if (startServer(*student, index) == false)
			{
				return fail(QStringLiteral("student %1's server did not start: %2")
								.arg(index)
								.arg(QString::fromUtf8(student->server.log().right(LogTail))));
			}
			student->network = networkNamespace(student->server.process().processId());
			if (student->network.isEmpty())
			{
				return fail(QStringLiteral("student %1's server has no network namespace").arg(index));
			}
			m_students.push_back(std::move(student));
		}

		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		if (credentials.setPrivateKey(m_key) == false)
		{
			return fail(QStringLiteral("the run's key is not usable"));
		}
		credentials.setAuthenticationKeyName(KeyName);
		TalvoCore::authenticationCredentials() = credentials;

		for (const auto& student : m_students)
		{
			student->computer = ComputerControlInterface::Pointer::create(
				Computer(QUuid::createUuid(), student->rig->address(), student->rig->address()), student->server.serverPort());
			student->computer->start();
		}
		// a computer of the room that is switched off: an address of the bridge that no student holds
		m_absent = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("absent"), m_bridge->studentAddress(int(users.size()))),
			RfbTestSupport::freePort());
		m_absent->start();
		for (const auto& student : m_students)
		{
			if (QTest::qWaitFor([&]() { return student->computer->state() == ComputerControlInterface::State::Connected &&
											   student->computer->userLoginName() == student->user->name(); },
								Timeout) == false)
			{
				return fail(QStringLiteral("no connection to %1 with its user: %2")
								.arg(student->rig->address(), QString::fromUtf8(student->server.log().right(LogTail))));
			}
		}
		return Result::Ready;
	}

	void tearDown()
	{
		m_students.clear();
		m_absent.reset();
	}

	// Readies a student's server: key-file authentication with the run's key (the first student's server
	// makes it), the offscreen VNC server, folders the user's workers can read and log into, and a session of
	// the user on the student's display.
	bool prepareServer(Student& student, int index)
	{
		auto& server = student.server;
		if (server.useProgramsEveryUserMayRun() == false)
		{
			return false;
		}
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		if (index == 0)
		{
			m_key = server.installKey(KeyName);
			m_publicKeys = server.publicKeyDirectory();
		}
		server.setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), m_publicKeys);

		const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
						  QFile::ReadOther | QFile::ExeOther;
		if (QFile::setPermissions(student.runDirectory(), open) == false ||
			QFile::setPermissions(server.logDirectory(), open | QFile::WriteGroup | QFile::WriteOther) == false)
		{
			return false;
		}
		server.setEnvironment(QStringLiteral("DISPLAY"), student.display.name());
		server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		StandInLoginctl::describeSession(server, m_standIns.path(), {student.user->name(), student.user->userId()});
		server.setLauncher(student.rig->launcher());
		return true;
	}

	// A computer at the log-in screen with the run's key.
	bool startServerWithoutUser(ServerTest::ServerRun& server) const
	{
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		server.setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), m_publicKeys);
		StandInLoginctl::describeSession(server, m_standIns.path(), {QString()});
		server.setEnvironment(QStringLiteral("DISPLAY"), QString());
		return server.start();
	}

	// the students' computers and the absent one, as the console hands them to a feature
	ComputerControlInterfaceList computers() const
	{
		ComputerControlInterfaceList computers;
		for (const auto& student : m_students)
		{
			computers.append(student->computer);
		}
		computers.append(m_absent);
		return computers;
	}

	// The feature's workers of each student, from one look at /proc.
	QList<int> workersPerStudent() const
	{
		const auto namespaces = workerNamespaces(m_students.empty() ? QString() : m_students.front()->featureUid);
		QList<int> counts;
		for (const auto& student : m_students)
		{
			counts.append(int(namespaces.count(student->network)));
		}
		return counts;
	}

	// what the students' workers logged since the test began
	QByteArray workerLog() const
	{
		QByteArray log;
		for (const auto& student : m_students)
		{
			log += student->workerLog().mid(student->workerLogStart);
		}
		return log;
	}

	// marks where each student's logs stand when a test begins
	void markLogs()
	{
		for (const auto& student : m_students)
		{
			student->logStart = student->server.log().size();
			student->workerLogStart = student->workerLog().size();
		}
	}

	const std::vector<std::unique_ptr<Student>>& students() const
	{
		return m_students;
	}

	const ComputerControlInterface::Pointer& absent() const
	{
		return m_absent;
	}

	const Crypto::PrivateKey& key() const
	{
		return m_key;
	}

	const QString& error() const
	{
		return m_error;
	}

	static inline const QString KeyName = QStringLiteral("teachers");
	static inline const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");

private:
	static constexpr int LogTail = 3000;

	Result skip(const QString& reason)
	{
		m_error = reason;
		return Result::Skipped;
	}

	Result fail(const QString& error)
	{
		m_error = error;
		return Result::Failed;
	}

	QTemporaryDir m_standIns;
	// torn down from the bottom: the students go before the bridge
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::vector<std::unique_ptr<Student>> m_students;
	ComputerControlInterface::Pointer m_absent;
	Crypto::PrivateKey m_key;
	QString m_publicKeys;
	QString m_error;
};

} // namespace FileCourierRig
