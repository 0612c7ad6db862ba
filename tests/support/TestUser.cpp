// The bodies of TestUser.h, compiled once for every test that includes it.
#include "TestUser.h"

TestUser::TestUser() :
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

TestUser::~TestUser()
{
	if (m_created)
	{
		retry(QStringLiteral("userdel"), {QStringLiteral("--"), m_name});
	}
}

bool TestUser::retry(const QString& program, const QStringList& arguments, const QByteArray& input)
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
