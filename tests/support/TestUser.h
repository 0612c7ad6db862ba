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

	TestUser() :
		m_name(QStringLiteral("talvot%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'))),
		m_password(QStringLiteral("Pw-%1-%2").arg(QRandomGenerator::system()->generate64(), 0, 36)
										   .arg(QRandomGenerator::system()->generate(), 0, 36))
	{
		if (::geteuid() != 0)
		{
			return;
		}

		// no group of its own: tests that compare the whole group database run beside this one
		if (retry(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"), QStringLiteral("--no-user-group"),
											  QStringLiteral("--gid"), SharedGroup, QStringLiteral("--shell"),
											  QStringLiteral("/bin/sh"), QStringLiteral("--"), m_name}) == false)
		{
			return;
		}
		m_created = true;

		m_valid = retry(QStringLiteral("chpasswd"), {}, QStringLiteral("%1:%2\n").arg(m_name, m_password).toUtf8());

		if (const auto entry = ::getpwnam(m_name.toLocal8Bit().constData()))
		{
			m_userId = entry->pw_uid;
			m_groupId = entry->pw_gid;
		}
		else
		{
			m_valid = false;
		}
	}

	~TestUser()
	{
		if (m_created)
		{
			retry(QStringLiteral("userdel"), {QStringLiteral("--"), m_name});
		}
	}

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
	static bool retry(const QString& program, const QStringList& arguments, const QByteArray& input = {})
	{
		const QDeadlineTimer deadline(LockRetryTimeout);
		do
		{
			QProcess process;
			process.start(program, arguments);
			process.write(input);
			process.closeWriteChannel();
			if (process.waitForFinished(ProcessTimeout) && process.exitStatus() == QProcess::NormalExit &&
				process.exitCode() == 0)
			{
				return true;
			}
			qWarning() << program << "failed:" << process.readAllStandardError().trimmed();
			QThread::msleep(LockRetryInterval);
		} while (deadline.hasExpired() == false);

		return false;
	}

private:
	const QString m_name;
	const QString m_password;
	uid_t m_userId{0};
	gid_t m_groupId{0};
	bool m_created{false};
	bool m_valid{false};

};
