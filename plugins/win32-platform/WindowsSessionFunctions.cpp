#include <QCoreApplication>
#include <QHostInfo>
#include <QSettings>

#include "PlatformSessionManager.h"
#include "WindowsCoreFunctions.h"
#include "WindowsSessionFunctions.h"
#include "WtsSessionManager.h"


int WindowsSessionFunctions::ownSessionId()
{
	const auto session = WtsSessionManager::currentSession();
	if (session != WtsSessionManager::InvalidSession && session == WtsSessionManager::activeConsoleSession())
	{
		return 0;
	}

	return PlatformSessionManager::resolveSessionId(QString::number(session));
}



int WindowsSessionFunctions::ownSessionUptime()
{
	// an empty text or one that is no number gives 0
	return WtsSessionManager::querySessionInformation(WtsSessionManager::currentSession(),
													  WtsSessionManager::SessionInfo::SessionUptime).toInt();
}



QString WindowsSessionFunctions::ownSessionClientAddress()
{
	return WtsSessionManager::querySessionInformation(WtsSessionManager::currentSession(),
													  WtsSessionManager::SessionInfo::ClientAddress);
}



QString WindowsSessionFunctions::ownSessionClientName()
{
	return WtsSessionManager::querySessionInformation(WtsSessionManager::currentSession(),
													  WtsSessionManager::SessionInfo::ClientName);
}



QString WindowsSessionFunctions::ownSessionHostName()
{
	return QHostInfo::localHostName();
}



QString WindowsSessionFunctions::ownSessionType()
{
	const auto session = WtsSessionManager::currentSession();
	if (session != WtsSessionManager::InvalidSession && session == WtsSessionManager::activeConsoleSession())
	{
		return QStringLiteral("console");
	}

	return QStringLiteral("rdp");
}



bool WindowsSessionFunctions::ownSessionHasUser()
{
	return WtsSessionManager::querySessionInformation(WtsSessionManager::currentSession(),
													  WtsSessionManager::SessionInfo::UserName).isEmpty() == false;
}



PlatformSessionFunctions::EnvironmentVariables WindowsSessionFunctions::ownSessionEnvironment()
{
	const auto explorer = WtsSessionManager::findProcessId(QStringLiteral("explorer.exe"),
														   WtsSessionManager::currentSession());

	return environmentFromEntries(WindowsCoreFunctions::queryProcessEnvironmentVariables(explorer));
}



QVariant WindowsSessionFunctions::querySettingsValueInCurrentSession(const QString& key) const
{
	if (key.startsWith(QLatin1String("HKEY")))
	{
		return queryRegistryValueAsSessionUser(key);
	}

	const QSettings settings(QSettings::UserScope, QCoreApplication::organizationName(),
							 QCoreApplication::applicationName());
	return settings.value(key);
}



PlatformSessionFunctions::EnvironmentVariables WindowsSessionFunctions::environmentFromEntries(const QStringList& entries)
{
	EnvironmentVariables variables;

	for (const auto& entry : entries)
	{
		const auto parts = entry.split(QLatin1Char('='));
		if (parts.size() >= 2)
		{
			variables[parts.first()] = parts.mid(1).join(QLatin1Char('='));
		}
	}

	return variables;
}



QVariant WindowsSessionFunctions::queryRegistryValueAsSessionUser(const QString& key)
{
	const auto session = WtsSessionManager::currentSession();

	HANDLE token = nullptr;
	if (WTSQueryUserToken(session, &token) == FALSE)
	{
		qCritical() << "could not query user token for session" << session;
		return {};
	}
	const SmartHandle tokenHandle(token);

	auto parts = key.split(QLatin1Char('\\'));
	// the user's own hive, as the system mounts it for the session's user
	if (parts.first() == QLatin1String("HKEY_CURRENT_USER"))
	{
		parts[0] = WtsSessionManager::queryUserSid(session);
		parts.prepend(QStringLiteral("HKEY_USERS"));
	}

	if (ImpersonateLoggedOnUser(token) == FALSE)
	{
		qCritical() << "could not impersonate session user";
		return {};
	}

	const auto valueName = parts.takeLast();
	QVariant value;
	{
		QSettings settings(parts.join(QLatin1Char('\\')), QSettings::NativeFormat);
		settings.setFallbacksEnabled(false);
		value = settings.value(valueName);
	}
	RevertToSelf();

	return value;
}
