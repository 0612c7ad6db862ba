// A local user account with a random name and password for one test, created as root and removed at its end.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class TestUser
{
public:
	// useradd and userdel fail while another test holds the lock of the user database
	static constexpr int LockRetryTimeout = 30000;
	static constexpr int LockRetryInterval = 100;
	static constexpr int ProcessTimeout = 30000;
	inline static const QString SharedGroup = QStringLiteral("users");

	TestUser();

	~TestUser();

	TestUser(const TestUser&) = delete;
	TestUser& operator=(const TestUser&) = delete;

	bool isValid() const
	{
		return m_valid;
	}

	const QString& name() const
	{
		return m_name;
	}

	const QString& password() const
	{
		return m_password;
	}

	uid_t userId() const
	{
		return m_userId;
	}

	gid_t groupId() const
	{
		return m_groupId;
	}

	// Runs one of the user database tools, again while the database is locked.
	static bool retry(const QString& program, const QStringList& arguments, const QByteArray& input = {});

private:
	const QString m_name;
	const QString m_password;
	uid_t m_userId{0};
	gid_t m_groupId{0};
	bool m_created{false};
	bool m_valid{false};

};
