#include <QDebug>
#include <QMutex>
#include <QSet>

#include "TestTimeout.h"


int TestTimeout::milliseconds(const char* name, int realTimeout)
{
	const auto variableName = variable(name);
	if (qEnvironmentVariableIsSet(variableName.constData()) == false)
	{
		return realTimeout;
	}

	const auto value = qgetenv(variableName.constData());
	const auto timeout = shortened(value, realTimeout);

	// one line per time-out and process: a shortened time-out in a product's log must not go unnoticed
	static QMutex loggedMutex;
	static QSet<QByteArray> logged;
	const QMutexLocker locker(&loggedMutex);
	if (logged.contains(variableName) == false)
	{
		logged.insert(variableName);
		if (timeout == realTimeout && value.trimmed() != QByteArray::number(realTimeout))
		{
			qWarning() << "ignoring" << variableName << "=" << value << ": not a number of ms from" << MinimumTimeout
					   << "to" << realTimeout << "- keeping" << realTimeout << "ms";
		}
		else
		{
			qWarning() << variableName << "shortens a time-out of" << realTimeout << "ms to" << timeout << "ms";
		}
	}
	return timeout;
}



int TestTimeout::shortened(const QByteArray& value, int realTimeout)
{
	bool valid = false;
	const auto timeout = value.trimmed().toInt(&valid);
	if (valid == false || timeout < MinimumTimeout || timeout > realTimeout)
	{
		return realTimeout;
	}
	return timeout;
}
