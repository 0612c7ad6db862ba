#include <QFile>
#include <QMetaEnum>
#include <QWidget>

#include "JournalFunctions.h"

namespace PlatformJournal {

void record(const QString& line)
{
	const auto fileName = qEnvironmentVariable(FileVariable);
	if (fileName.isEmpty())
	{
		return;
	}

	QFile journal(fileName);
	if (journal.open(QFile::WriteOnly | QFile::Append) == false)
	{
		qCritical() << "cannot write the platform journal" << fileName;
		return;
	}
	journal.write(line.toUtf8() + '\n');
}



bool recordFailing(const QString& line)
{
	record(line);

	const auto failingCall = qEnvironmentVariable(FailingCallVariable);
	return failingCall.isEmpty() == false && line.startsWith(failingCall);
}

}


void JournalCoreFunctions::bringWindowToFront(QWidget* widget, bool stayOnTop)
{
	PlatformJournal::record(QStringLiteral("bringWindowToFront %1 %2")
								.arg(widget ? widget->metaObject()->className() : "null")
								.arg(stayOnTop ? QStringLiteral("true") : QStringLiteral("false")));
	LinuxCoreFunctions::bringWindowToFront(widget, stayOnTop);
}



void JournalCoreFunctions::setShellVisible(bool visible)
{
	PlatformJournal::record(QStringLiteral("setShellVisible %1").arg(visible ? QStringLiteral("true") : QStringLiteral("false")));
	LinuxCoreFunctions::setShellVisible(visible);
}



bool JournalCoreFunctions::applyConfiguration()
{
	if (PlatformJournal::recordFailing(QStringLiteral("applyConfiguration")))
	{
		qCritical() << "refusing to apply the platform's settings as the test asks";
		return false;
	}

	return LinuxCoreFunctions::applyConfiguration();
}



bool JournalNetworkFunctions::configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled)
{
	if (PlatformJournal::recordFailing(QStringLiteral("configureFirewallException %1 %2 %3")
										   .arg(ruleName, enabled ? QStringLiteral("true") : QStringLiteral("false"),
												programPath)))
	{
		qCritical() << "refusing firewall rule" << ruleName << "as the test asks";
		return false;
	}

	return LinuxNetworkFunctions::configureFirewallException(programPath, ruleName, enabled);
}



JournalServiceFunctions::JournalServiceFunctions() :
	LinuxServiceFunctions(qEnvironmentVariable(PlatformJournal::UnitDirectoryVariable,
											   QLatin1String(LinuxServiceFunctions::DefaultUnitDirectory)))
{
}



bool JournalServiceFunctions::setServiceStartMode(const QString& name, ServiceStartMode startMode)
{
	PlatformJournal::record(QStringLiteral("setServiceStartMode %1 %2")
								.arg(name, QLatin1String(QMetaEnum::fromType<ServiceStartMode>().valueToKey(int(startMode)))));

	return LinuxServiceFunctions::setServiceStartMode(name, startMode);
}



void JournalInputDeviceFunctions::blockInput()
{
	PlatformJournal::record(QStringLiteral("blockInput"));
}



void JournalInputDeviceFunctions::unblockInput()
{
	PlatformJournal::record(QStringLiteral("unblockInput"));
}



QString JournalUserFunctions::loggedOnUser(UserProperty property)
{
	if (property == UserProperty::LoginName && qEnvironmentVariableIsSet(PlatformJournal::LoggedOnUserVariable))
	{
		return qEnvironmentVariable(PlatformJournal::LoggedOnUserVariable);
	}

	return LinuxUserFunctions::loggedOnUser(property);
}



bool JournalUserFunctions::authenticate(const QString& username, const Password& password)
{
	const auto result = LinuxUserFunctions::authenticate(username, password);
	PlatformJournal::record(QStringLiteral("authenticate %1 %2").arg(username, result ? QStringLiteral("accepted") : QStringLiteral("refused")));
	return result;
}
