// A local user group with a random name for one test, created as root and removed at its end. Tests that
// use it take the ctest resource lock "system-user-database", as others compare the whole group database.
#pragma once

#include <QRandomGenerator>

#include <unistd.h>

#include "TestUser.h"

class TestGroup
{
public:
	TestGroup() :
		m_name(QStringLiteral("talvog%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')))
	{
		if (::geteuid() == 0)
		{
			m_valid = TestUser::retry(QStringLiteral("groupadd"), {QStringLiteral("--"), m_name});
		}
	}

	~TestGroup()
	{
		if (m_valid)
		{
			TestUser::retry(QStringLiteral("groupdel"), {QStringLiteral("--"), m_name});
		}
	}

	TestGroup(const TestGroup&) = delete;
	TestGroup& operator=(const TestGroup&) = delete;

	bool isValid() const
	{
		return m_valid;
	}

	const QString& name() const
	{
		return m_name;
	}

private:
	const QString m_name;
	bool m_valid{false};

};
