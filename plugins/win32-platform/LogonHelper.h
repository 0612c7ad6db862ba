// Carries a simulated log-on across the restart of talvo-server: keeps the credentials in the service's
// data store and, in the next server started while nobody is logged on, hands them to the log-on input
// of the platform's user functions.
#pragma once

#include <QObject>

#include <functional>

#include "DesktopInputController.h"
#include "PlatformUserFunctions.h"

class LogonHelper : public QObject
{
	Q_OBJECT
public:
	using Password = PlatformUserFunctions::Password;
	// what the log-on does beyond the data store and the keys: the platform's log-off and the input
	// desktop; a test records or fails instead
	using LogOffFunction = std::function<void()>;
	using OpenDesktopFunction = DesktopInputController::OpenDesktopFunction;

	explicit LogonHelper(QObject* parent = nullptr);
	~LogonHelper() override = default;

	// stores the credentials unless somebody is logged on anywhere; true when they are stored
	bool prepare(const QString& username, const Password& password);

	// in talvo-server, once it has loaded: types credentials that a previous server stored
	void checkPendingLogonTasks();

	void setSystemActions(const LogOffFunction& logOff, const OpenDesktopFunction& openDesktop)
	{
		m_logOff = logOff;
		m_openDesktop = openDesktop;
	}

	void logOff(PlatformUserFunctions& users) const
	{
		if (m_logOff)
		{
			m_logOff();
		}
		else
		{
			users.logOffUser();
		}
	}

	const OpenDesktopFunction& openDesktop() const
	{
		return m_openDesktop;
	}

private:
	LogOffFunction m_logOff;
	OpenDesktopFunction m_openDesktop;

};
