#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "LinuxProgramStarter.h"
#include "LinuxUserFunctions.h"
#include "TalvoCore.h"

namespace {

// What the child reports through the error pipe when a step before the program fails.
enum class ChildStep : int {
	Groups = 1,
	GroupId,
	UserId,
	Exec
};

struct ChildError
{
	int step;
	int error;
};

constexpr size_t InitialPasswdBufferSize = 16 * 1024;
constexpr size_t MaxPasswdBufferSize = 1024 * 1024;

// Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void failChild(int errorFd, ChildStep step)
{
	const ChildError error{int(step), errno};
	const auto written = ::write(errorFd, &error, sizeof(error));
	Q_UNUSED(written)
	::_exit(127);
}



void closeInheritedDescriptors()
{
	// marking them close-on-exec keeps the error pipe working up to the exec
	if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
	{
		return;
	}

	auto maximum = ::sysconf(_SC_OPEN_MAX);
	if (maximum < 0 || maximum > LinuxProgramStarter::MaxDescriptorCount)
	{
		maximum = LinuxProgramStarter::MaxDescriptorCount;
	}
	for (int fd = 3; fd < maximum; ++fd)
	{
		const auto flags = ::fcntl(fd, F_GETFD);
		if (flags >= 0)
		{
			::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
		}
	}
}



void resetSignals()
{
	struct sigaction defaultAction{};
	defaultAction.sa_handler = SIG_DFL;
	sigemptyset(&defaultAction.sa_mask);
	for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
	{
		if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
		{
			::sigaction(signalNumber, &defaultAction, nullptr);
		}
	}

	sigset_t empty;
	sigemptyset(&empty);
	::sigprocmask(SIG_SETMASK, &empty, nullptr);
}



struct CStringArray
{
	explicit CStringArray(const QStringList& strings)
	{
		storage.reserve(size_t(strings.size()));
		for (const auto& string : strings)
		{
			storage.push_back(QFile::encodeName(string));
		}
		for (auto& string : storage)
		{
			pointers.push_back(string.data());
		}
		pointers.push_back(nullptr);
	}

	std::vector<QByteArray> storage;
	std::vector<char*> pointers;
};



// What the child needs, prepared before the fork, as the child must not allocate.
struct ChildLaunch
{
	QByteArray path;
	CStringArray argv;
	CStringArray envp;
	QByteArray directory;
	const LinuxProgramStarter::Account* account;
	int inputFd;
	int errorFd;
};



// The process that runs the program, between the second fork and the exec: standard input, signals,
// inherited descriptors, the account and the working directory.
[[noreturn]] void runChild(const ChildLaunch& launch)
{
	if (::dup2(launch.inputFd, STDIN_FILENO) < 0)
	{
		failChild(launch.errorFd, ChildStep::Exec);
	}
	resetSignals();
	closeInheritedDescriptors();

	if (const auto* account = launch.account)
	{
		if (::setgroups(account->groups.size(), account->groups.data()) != 0)
		{
			failChild(launch.errorFd, ChildStep::Groups);
		}
		if (::setgid(account->groupId) != 0)
		{
			failChild(launch.errorFd, ChildStep::GroupId);
		}
		if (::setuid(account->userId) != 0)
		{
			failChild(launch.errorFd, ChildStep::UserId);
		}
	}

	if (launch.directory.isEmpty() || ::chdir(launch.directory.constData()) != 0)
	{
		if (::chdir("/") != 0)
		{
			// not being able to enter a directory does not keep the program from running
		}
	}

	::execve(launch.path.constData(), launch.argv.pointers.data(), launch.envp.pointers.data());
	failChild(launch.errorFd, ChildStep::Exec);
}



// Waits for the intermediate process and learns from the error pipe whether the exec succeeded; the
// pipe closes without data when it did. Closes the pipe.
bool awaitExec(pid_t intermediate, int errorFd, const QString& program, const QString& programPath)
{
	int status = 0;
	while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR)
	{
	}

	ChildError childError{0, 0};
	pollfd errorPoll{errorFd, POLLIN, 0};
	const auto ready = ::poll(&errorPoll, 1, LinuxProgramStarter::ExecTimeout);
	const auto received = ready > 0 ? ::read(errorFd, &childError, sizeof(childError)) : -1;
	::close(errorFd);

	if (WIFEXITED(status) == false || WEXITSTATUS(status) != 0)
	{
		qCritical() << "could not fork for" << program;
		return false;
	}

	if (received == 0)
	{
		return true;
	}

	if (received == ssize_t(sizeof(childError)))
	{
		static const char* const steps[] = {"", "setgroups()", "setgid()", "setuid()", "execve()"};
		const auto step = childError.step > 0 && childError.step <= int(ChildStep::Exec) ? steps[childError.step] : "";
		qCritical() << "could not start" << programPath << "-" << step << "failed with error" << childError.error
					<< ::strerror(childError.error);
	}
	else
	{
		qCritical() << "could not learn whether" << programPath << "started";
	}
	return false;
}

}


std::optional<LinuxProgramStarter::Account> LinuxProgramStarter::lookUpAccount(const QString& userName)
{
	const auto name = userName.toLocal8Bit();
	if (name.isEmpty())
	{
		return std::nullopt;
	}

	std::vector<char> buffer(InitialPasswdBufferSize);
	passwd entry{};
	passwd* found = nullptr;
	int error = 0;
	while ((error = ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
		   buffer.size() < MaxPasswdBufferSize)
	{
		buffer.resize(buffer.size() * 2);
	}
	if (error != 0 || found == nullptr)
	{
		return std::nullopt;
	}

	Account account;
	account.name = QString::fromLocal8Bit(entry.pw_name);
	account.userId = entry.pw_uid;
	account.groupId = entry.pw_gid;
	account.home = QFile::decodeName(entry.pw_dir);
	account.shell = QFile::decodeName(entry.pw_shell);

	// the equivalent of initgroups(), which the child cannot call safely after fork()
	static constexpr int MaxAttempts = 3;
	account.groups.resize(64);
	auto complete = false;
	for (int attempt = 0; attempt < MaxAttempts && complete == false; ++attempt)
	{
		auto count = int(account.groups.size());
		complete = ::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) >= 0;
		if (count < 0 || count > LinuxUserFunctions::MaxGroupsOfUser)
		{
			qWarning() << "refusing group count" << count << "of user" << userName;
			return std::nullopt;
		}
		account.groups.resize(size_t(count));
	}

	if (complete == false)
	{
		qWarning() << "could not read the groups of user" << userName;
		return std::nullopt;
	}

	return account;
}



bool LinuxProgramStarter::start(const QString& program, const QStringList& arguments,
								const QProcessEnvironment& environment, const Account* account,
								const QString& workingDirectory, const QByteArray& standardInputData)
{
	const auto programPath = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
	if (programPath.isEmpty())
	{
		qCritical() << "program" << program << "not found";
		return false;
	}

	if (arguments.size() > MaxArgumentCount)
	{
		qCritical() << "refusing" << arguments.size() << "arguments for" << program;
		return false;
	}

	int inputFds[2] = {-1, -1};
	int errorFds[2] = {-1, -1};
	if (createPipes(inputFds, errorFds) == false)
	{
		qCritical() << "could not create the pipes for" << program << "error" << errno;
		return false;
	}

	const ChildLaunch launch{QFile::encodeName(programPath), CStringArray(QStringList{programPath} + arguments),
							 CStringArray(environment.toStringList()), QFile::encodeName(workingDirectory),
							 account, inputFds[0], errorFds[1]};

	const auto intermediate = ::fork();
	if (intermediate == 0)
	{
		// the program is handed to init, so nobody has to wait for it here
		::setsid();
		const auto child = ::fork();
		if (child != 0)
		{
			::_exit(child < 0 ? 1 : 0);
		}

		::close(inputFds[1]);
		::close(errorFds[0]);
		runChild(launch);
	}

	::close(inputFds[0]);
	::close(errorFds[1]);

	if (intermediate < 0)
	{
		qCritical() << "could not fork for" << program << "error" << errno;
		::close(inputFds[1]);
		::close(errorFds[0]);
		return false;
	}

	if (awaitExec(intermediate, errorFds[0], program, programPath) == false)
	{
		::close(inputFds[1]);
		return false;
	}

	const auto written = writeStandardInput(inputFds[1], standardInputData);
	::close(inputFds[1]);

	if (written == false)
	{
		qCritical() << programPath << "did not take its standard input data";
		return false;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "started" << programPath << arguments << "as" << (account ? account->name : QStringLiteral("self"));
	}

	return true;
}



bool LinuxProgramStarter::createPipes(int inputFds[2], int errorFds[2])
{
	// a socket as standard input lets the data be sent without risking SIGPIPE in this process
	if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputFds) == 0 && ::pipe2(errorFds, O_CLOEXEC) == 0)
	{
		return true;
	}

	const auto error = errno;
	for (const auto fd : {inputFds[0], inputFds[1], errorFds[0], errorFds[1]})
	{
		if (fd >= 0)
		{
			::close(fd);
		}
	}
	errno = error;
	return false;
}



bool LinuxProgramStarter::writeStandardInput(int fd, const QByteArray& data)
{
	const QDeadlineTimer deadline(StandardInputTimeout);
	qint64 offset = 0;

	while (offset < data.size())
	{
		pollfd writable{fd, POLLOUT, 0};
		const auto ready = ::poll(&writable, 1, int(qMax(qint64(0), deadline.remainingTime())));
		if (ready < 0 && errno == EINTR)
		{
			continue;
		}
		if (ready <= 0)
		{
			return false;
		}

		const auto sent = ::send(fd, data.constData() + offset, size_t(data.size() - offset), MSG_NOSIGNAL | MSG_DONTWAIT);
		if (sent < 0)
		{
			if (errno == EINTR || errno == EAGAIN)
			{
				continue;
			}
			return false;
		}
		offset += sent;
	}

	::shutdown(fd, SHUT_WR);
	return true;
}
