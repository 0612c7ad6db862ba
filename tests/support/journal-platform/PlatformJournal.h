// The environment through which a widget test talks to the journaling platform plugin.
#pragma once

#include <QFile>
#include <QStringList>

namespace PlatformJournal {

// the file the plugin appends one line per journaled call to
constexpr auto FileVariable = "TALVO_TEST_PLATFORM_JOURNAL";
// when set, even empty, stands for the logged-on user's login name
constexpr auto LoggedOnUserVariable = "TALVO_TEST_LOGGED_ON_USER";
// the journaled calls whose line begins with this text fail, for example "applyConfiguration"
constexpr auto FailingCallVariable = "TALVO_TEST_PLATFORM_FAILING_CALL";
// where the service functions keep unit files, read when the plugin loads; the system's own otherwise
constexpr auto UnitDirectoryVariable = "TALVO_TEST_UNIT_DIRECTORY";

inline QStringList read(const QString& fileName)
{
	QFile journal(fileName);
	if (journal.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	return QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}
