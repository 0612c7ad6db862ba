#include <QDebug>

#include "LogonHelper.h"
#include "PersistentLogonCredentials.h"
#include "PlatformPluginInterface.h"
#include "ServiceDataManager.h"
#include "TalvoCore.h"


LogonHelper::LogonHelper(QObject* parent) :
	QObject(parent)
{
	if (auto* core = TalvoCore::instance())
	{
		connect(core, &TalvoCore::applicationLoaded, this, &LogonHelper::checkPendingLogonTasks);
	}
}



bool LogonHelper::prepare(const QString& username, const Password& password)
{
	if (TalvoCore::platform().users().anyUserLoggedOn())
	{
		qInfo() << "Skipping user logon as a user is already logged on";
		return false;
	}

	return PersistentLogonCredentials::write(username, password);
}



void LogonHelper::checkPendingLogonTasks()
{
	if (TalvoCore::component() != TalvoCore::Component::Server ||
		ServiceDataManager::serviceDataTokenFromEnvironment().isEmpty())
	{
		return;
	}

	auto& users = TalvoCore::platform().users();
	// the credentials stay stored for a server of a session without a user
	if (users.anyUserLoggedOn())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "Reading logon credentials";
	}

	QString username;
	Password password;
	if (PersistentLogonCredentials::read(&username, &password) == false)
	{
		return;
	}

	// used once, whatever the typing achieves: credentials that stay stored would be typed at every later
	// start on the log-on screen
	if (PersistentLogonCredentials::clear() == false)
	{
		qCritical() << "could not remove the stored logon credentials: not typing them";
		return;
	}
	users.performLogonInput(username, password);
}
