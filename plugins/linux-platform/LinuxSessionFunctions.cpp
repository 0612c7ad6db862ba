#include <ctime>
#include <limits>

#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "LinuxLogindProperties.h"
#include "LinuxSessionFunctions.h"
#include "LinuxUserFunctions.h"
#include "ProcessHelper.h"

namespace {

const auto SessionTypeConsole = QStringLiteral("console");
const auto SessionTypeRemote = QStringLiteral("rdp");
const auto SessionTypeWayland = QStringLiteral("wayland");

using namespace LinuxLogindProperties;

constexpr qint64 MicrosecondsPerSecond = 1000000;
constexpr qint64 MaxProcFileSize = 4096;

qint64 monotonicMicroseconds()
{
	timespec now{};
	if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
	{
		return 0;
	}
	return qint64(now.tv_sec) * MicrosecondsPerSecond + qint64(now.tv_nsec) / 1000;
}

int clampedSeconds(qint64 seconds)
{
	return int(qBound(qint64(0), seconds, qint64(std::numeric_limits<int>::max())));
}

}


QMutex LinuxSessionFunctions::s_propertiesMutex;
QString LinuxSessionFunctions::s_propertiesSession;
LinuxSessionFunctions::SessionProperties LinuxSessionFunctions::s_properties;
QElapsedTimer LinuxSessionFunctions::s_lastFailedQuery;
bool LinuxSessionFunctions::s_queryRunning = false;


int LinuxSessionFunctions::ownSessionId()
{
	// the core takes the session id from its environment; nothing else numbers sessions here
	return -1;
}



int LinuxSessionFunctions::ownSessionUptime()
{
	bool ok = false;
	const auto start = ownSessionProperties().value(PropertyTimestampMonotonic).toLongLong(&ok);
	if (ok && start > 0)
	{
		return clampedSeconds((monotonicMicroseconds() - start) / MicrosecondsPerSecond);
	}

	return sessionLeaderAge();
}



QString LinuxSessionFunctions::ownSessionClientAddress()
{
	const auto sshAddress = sshClientAddress();
	if (sshAddress.isEmpty() == false)
	{
		return sshAddress;
	}

	const auto properties = ownSessionProperties();
	const auto remoteHost = properties.value(PropertyRemoteHost);
	if (isRemoteSession(properties) && QHostAddress(remoteHost).isNull() == false)
	{
		return remoteHost;
	}

	return {};
}



QString LinuxSessionFunctions::ownSessionClientName()
{
	const auto properties = ownSessionProperties();
	if (isRemoteSession(properties))
	{
		return properties.value(PropertyRemoteHost);
	}

	return {};
}



QString LinuxSessionFunctions::ownSessionHostName()
{
	return QHostInfo::localHostName();
}



QString LinuxSessionFunctions::ownSessionType()
{
	const auto properties = ownSessionProperties();

	auto type = properties.value(PropertyType);
	if (type.isEmpty())
	{
		type = qEnvironmentVariable("XDG_SESSION_TYPE");
	}

	return sessionType(type, isRemoteSession(properties) || sshClientAddress().isEmpty() == false);
}



bool LinuxSessionFunctions::ownSessionHasUser()
{
	const auto properties = ownSessionProperties();
	if (properties.isEmpty() == false)
	{
		return properties.value(PropertyName).isEmpty() == false;
	}

	return LinuxUserFunctions::sessionUserWithoutLogind().isEmpty() == false;
}



PlatformSessionFunctions::EnvironmentVariables LinuxSessionFunctions::ownSessionEnvironment()
{
	EnvironmentVariables variables;

	const auto environment = QProcessEnvironment::systemEnvironment();
	const auto names = environment.keys();
	for (const auto& name : names)
	{
		variables[name] = environment.value(name);
	}

	return variables;
}



QVariant LinuxSessionFunctions::querySettingsValueInCurrentSession(const QString& key) const
{
	qWarning() << "querySettingsValueInCurrentSession is not supported on this platform yet, not reading" << key;
	return {};
}



LinuxSessionFunctions::SessionProperties LinuxSessionFunctions::ownSessionProperties()
{
	// an id handed down explicitly wins over the session the process happens to be in
	auto session = qEnvironmentVariable("XDG_SESSION_ID");
	if (isValidSessionId(session) == false)
	{
		session = QStringLiteral("self");
	}

	QMutexLocker locker(&s_propertiesMutex);

	const auto known = session == s_propertiesSession ? s_properties : SessionProperties();
	if (session == s_propertiesSession)
	{
		if (s_properties.isEmpty() == false ||
			(s_lastFailedQuery.isValid() && s_lastFailedQuery.hasExpired(FailedQueryRetryInterval) == false))
		{
			return s_properties;
		}
	}

	// loginctl may take seconds on a busy machine: a caller that finds another one asking meanwhile, such
	// as the event loop of a server whose monitoring queries run in a pool thread, takes what is known
	// instead of waiting for that answer
	if (s_queryRunning)
	{
		return known;
	}
	s_queryRunning = true;
	locker.unlock();

	const auto properties = parseProperties(runLoginctl({QStringLiteral("show-session"),
														 QStringLiteral("--property=") + PropertyName,
														 QStringLiteral("--property=") + PropertyRemote,
														 QStringLiteral("--property=") + PropertyRemoteHost,
														 QStringLiteral("--property=") + PropertyTimestampMonotonic,
														 QStringLiteral("--property=") + PropertyType,
														 QStringLiteral("--"), session}));

	locker.relock();
	s_queryRunning = false;
	s_propertiesSession = session;
	s_properties = properties;
	if (properties.isEmpty())
	{
		s_lastFailedQuery.start();
	}
	else
	{
		s_lastFailedQuery.invalidate();
	}

	return properties;
}



bool LinuxSessionFunctions::anyUserSessionInLogind()
{
	QStringList sessions;

	const auto lines = runLoginctl({QStringLiteral("list-sessions"), QStringLiteral("--no-legend")}).split('\n');
	for (const auto& line : lines)
	{
		const auto session = QString::fromUtf8(line).simplified().section(QLatin1Char(' '), 0, 0);
		if (isValidSessionId(session))
		{
			sessions.append(session);
		}
		if (sessions.size() >= MaxSessionCount)
		{
			break;
		}
	}

	if (sessions.isEmpty())
	{
		return false;
	}

	// log-in screens have sessions of their own, of the class "greeter"
	const auto classes = runLoginctl(QStringList{QStringLiteral("show-session"), QStringLiteral("--property=Class"),
												 QStringLiteral("--value"), QStringLiteral("--")} + sessions).split('\n');
	for (const auto& sessionClass : classes)
	{
		if (sessionClass.trimmed() == "user")
		{
			return true;
		}
	}

	return false;
}



LinuxSessionFunctions::SessionProperties LinuxSessionFunctions::parseProperties(const QByteArray& output)
{
	SessionProperties properties;

	const auto lines = output.split('\n');
	for (const auto& line : lines)
	{
		const auto separator = line.indexOf('=');
		if (separator > 0)
		{
			properties[QString::fromUtf8(line.left(separator))] = QString::fromUtf8(line.mid(separator + 1));
		}
	}

	return properties;
}



QString LinuxSessionFunctions::sessionType(const QString& type, bool remote)
{
	// Wayland desktops need a VNC server of their own, wherever the user sits
	if (type == SessionTypeWayland)
	{
		return SessionTypeWayland;
	}

	return remote ? SessionTypeRemote : SessionTypeConsole;
}



QByteArray LinuxSessionFunctions::runLoginctl(const QStringList& arguments)
{
	// without logind there is nothing to ask, which is no error
	const auto program = QStandardPaths::findExecutable(QStringLiteral("loginctl"));
	if (program.isEmpty())
	{
		return {};
	}

	return ProcessHelper(program, QStringList{QStringLiteral("--no-pager")} + arguments, LoginctlTimeout).runAndReadAll();
}



bool LinuxSessionFunctions::isValidSessionId(const QString& sessionId)
{
	if (sessionId.isEmpty() || sessionId.size() > MaxSessionIdLength)
	{
		return false;
	}

	for (const auto character : sessionId)
	{
		if ((character.isLetterOrNumber() && character.unicode() < 128) == false)
		{
			return false;
		}
	}

	return true;
}



bool LinuxSessionFunctions::isRemoteSession(const SessionProperties& properties)
{
	return properties.value(PropertyRemote) == QLatin1String("yes");
}



QString LinuxSessionFunctions::sshClientAddress()
{
	// "client address, client port, server address, server port"
	const auto address = qEnvironmentVariable("SSH_CONNECTION").section(QLatin1Char(' '), 0, 0);
	if (address.isEmpty() || QHostAddress(address).isNull())
	{
		return {};
	}

	return address;
}



int LinuxSessionFunctions::sessionLeaderAge()
{
	const auto leader = ::getsid(0);
	if (leader <= 0)
	{
		return 0;
	}

	QFile statFile(QStringLiteral("/proc/%1/stat").arg(leader));
	QFile uptimeFile(QStringLiteral("/proc/uptime"));
	if (statFile.open(QFile::ReadOnly) == false || uptimeFile.open(QFile::ReadOnly) == false)
	{
		return 0;
	}

	// the program name in parentheses may hold blanks and parentheses itself; the fields after it
	// start with the state (field 3), so the start time (field 22) is the twentieth
	const auto stat = statFile.read(MaxProcFileSize);
	const auto nameEnd = stat.lastIndexOf(')');
	const auto fields = stat.mid(nameEnd + 2).split(' ');
	static constexpr int StartTimeIndex = 19;
	if (nameEnd < 0 || fields.size() <= StartTimeIndex)
	{
		return 0;
	}

	bool startOk = false;
	bool uptimeOk = false;
	const auto startTicks = fields.at(StartTimeIndex).toLongLong(&startOk);
	const auto uptimeSeconds = uptimeFile.read(MaxProcFileSize).split(' ').value(0).toDouble(&uptimeOk);
	const auto ticksPerSecond = ::sysconf(_SC_CLK_TCK);
	if (startOk == false || uptimeOk == false || ticksPerSecond <= 0)
	{
		return 0;
	}

	return clampedSeconds(qint64(uptimeSeconds) - startTicks / ticksPerSecond);
}
