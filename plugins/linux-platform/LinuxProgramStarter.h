// Starts a program detached from the calling process, optionally as another user, and feeds its standard input.
#pragma once

#include <optional>
#include <vector>

#include <sys/types.h>

#include <QProcessEnvironment>
#include <QStringList>

class LinuxProgramStarter
{
public:
	struct Account
	{
		QString name;
		uid_t userId{0};
		gid_t groupId{0};
		std::vector<gid_t> groups;
		QString home;
		QString shell;
	};

	static constexpr int ExecTimeout = 10000;
	static constexpr int StandardInputTimeout = 10000;
	static constexpr int MaxArgumentCount = 4096;
	// beyond what any file-descriptor table is set up for, so the fallback loop stays bounded
	static constexpr int MaxDescriptorCount = 1024 * 1024;

	// The account of a user with all its groups; nothing when the user is unknown.
	static std::optional<Account> lookUpAccount(const QString& userName);

	// Starts the program as the account (as the calling process when none is given) in the
	// working directory; true once the program runs and has received all the data.
	static bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
					  const Account* account, const QString& workingDirectory, const QByteArray& standardInputData);

private:
	// the child's standard input and the pipe through which it reports a failure before the exec;
	// false, with errno set and nothing left open, when either cannot be made
	static bool createPipes(int inputFds[2], int errorFds[2]);
	static bool writeStandardInput(int fd, const QByteArray& data);

};
