#include <QFile>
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
