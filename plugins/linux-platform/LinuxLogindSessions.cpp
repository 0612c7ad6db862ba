#include <sys/stat.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "LinuxLogindProperties.h"
#include "LinuxLogindSessions.h"
#include "LinuxSessionFunctions.h"
#include "TalvoCore.h"

namespace {

using namespace LinuxLogindProperties;

const auto VariableDisplay = QStringLiteral("DISPLAY");
const auto VariableWaylandDisplay = QStringLiteral("WAYLAND_DISPLAY");
const auto VariableRuntimeDirectory = QStringLiteral("XDG_RUNTIME_DIR");
const auto VariableSessionBus = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
const auto VariableSessionId = QStringLiteral("XDG_SESSION_ID");
const auto VariableSessionType = QStringLiteral("XDG_SESSION_TYPE");
const auto VariableXAuthority = QStringLiteral("XAUTHORITY");

bool isSocket(const QString& path)
{
	struct stat status{};
	return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}


bool LinuxLogindSessions::Session::isOpen() const
{
	// a "closing" session is one whose user has logged out while processes linger
	return state == QLatin1String("active") || state == QLatin1String("online");
}



bool LinuxLogindSessions::Session::isGraphical() const
{
	return type == QLatin1String("x11") || type == QLatin1String("wayland") || type == QLatin1String("mir");
}



bool LinuxLogindSessions::Session::isUserSession() const
{
	return sessionClass == QLatin1String("user");
}



std::optional<LinuxLogindSessions::SessionList> LinuxLogindSessions::sessions()
{
	const auto list = runLoginctl({QStringLiteral("list-sessions"), QStringLiteral("--no-legend")});
	if (list.has_value() == false)
	{
		return std::nullopt;
	}

	QStringList ids;
	const auto lines = list->split('\n');
	for (const auto& line : lines)
	{
		const auto id = QString::fromUtf8(line).simplified().section(QLatin1Char(' '), 0, 0);
		if (LinuxSessionFunctions::isValidSessionId(id) && ids.contains(id) == false)
		{
			ids.append(id);
		}
		if (ids.size() >= LinuxSessionFunctions::MaxSessionCount)
		{
			qWarning() << "logind lists more than" << LinuxSessionFunctions::MaxSessionCount << "sessions, ignoring the rest";
			break;
		}
	}

	if (ids.isEmpty())
	{
		return SessionList();
	}

	QStringList arguments{QStringLiteral("show-session")};
	for (const auto& property : {PropertyId, PropertyName, PropertyUser, PropertyType, PropertyClass, PropertyState,
								 PropertySeat, PropertyDisplay, PropertyActive, PropertyRemote})
	{
		arguments.append(QStringLiteral("--property=") + property);
	}
	arguments.append(QStringLiteral("--"));
	arguments.append(ids);

	// a session may end between the two calls, which makes loginctl fail for all of them
	const auto details = runLoginctl(arguments);
	if (details.has_value() == false)
	{
		return std::nullopt;
	}

	SessionList result;
	const auto parsed = parseSessions(*details);
	for (const auto& session : parsed)
	{
		if (ids.contains(session.id))
		{
			result.append(session);
		}
	}

	return result;
}



QString LinuxLogindSessions::activeSessionOfSeat(const QString& seat)
{
	const auto output = runLoginctl({QStringLiteral("show-seat"), QStringLiteral("--property=ActiveSession"),
									 QStringLiteral("--value"), QStringLiteral("--"), seat});
	const auto session = QString::fromUtf8(output.value_or(QByteArray())).trimmed();

	return LinuxSessionFunctions::isValidSessionId(session) ? session : QString();
}



QString LinuxLogindSessions::servedSession()
{
	const auto variable = qEnvironmentVariable("XDG_SESSION_ID");
	if (LinuxSessionFunctions::isValidSessionId(variable))
	{
		return variable;
	}

	const auto own = QString::fromUtf8(runLoginctl({QStringLiteral("show-session"), QStringLiteral("--property=Id"),
													 QStringLiteral("--value"), QStringLiteral("--"), QStringLiteral("self")})
										   .value_or(QByteArray()))
						 .trimmed();
	if (LinuxSessionFunctions::isValidSessionId(own))
	{
		return own;
	}

	return activeSessionOfSeat(consoleSeat());
}



std::optional<LinuxLogindSessions::Session> LinuxLogindSessions::session(const QString& id)
{
	const auto allSessions = sessions();
	if (allSessions.has_value())
	{
		for (const auto& session : *allSessions)
		{
			if (session.id == id)
			{
				return session;
			}
		}
	}

	return std::nullopt;
}



bool LinuxLogindSessions::terminateSession(const QString& id)
{
	if (LinuxSessionFunctions::isValidSessionId(id) == false)
	{
		qCritical() << "invalid session id" << id;
		return false;
	}

	if (runLoginctl({QStringLiteral("terminate-session"), QStringLiteral("--"), id}).has_value() == false)
	{
		qCritical() << "logind could not terminate session" << id;
		return false;
	}

	return true;
}



std::optional<LinuxLogindSessions::Session> LinuxLogindSessions::preferredSessionOfUser(const QString& userName)
{
	const auto allSessions = sessions();
	if (allSessions.has_value() == false || userName.isEmpty())
	{
		return std::nullopt;
	}

	SessionList candidates;
	for (const auto& session : *allSessions)
	{
		if (session.userName == userName && session.isOpen())
		{
			candidates.append(session);
		}
	}

	const auto consoleSession = activeSessionOfSeat(consoleSeat());
	for (const auto& session : std::as_const(candidates))
	{
		if (session.id == consoleSession)
		{
			return session;
		}
	}

	for (const auto& session : std::as_const(candidates))
	{
		if (session.active && session.isGraphical())
		{
			return session;
		}
	}

	for (const auto& session : std::as_const(candidates))
	{
		if (session.isGraphical())
		{
			return session;
		}
	}

	if (candidates.isEmpty() == false)
	{
		return candidates.first();
	}

	return std::nullopt;
}



LinuxLogindSessions::Environment LinuxLogindSessions::displayEnvironment(const Session& session)
{
	Environment environment;

	environment[VariableSessionId] = session.id;
	if (session.type.isEmpty() == false)
	{
		environment[VariableSessionType] = session.type;
	}
	if (session.display.isEmpty() == false)
	{
		environment[VariableDisplay] = session.display;
	}

	const auto runtimePath = runtimeDirectory(session.userId);
	if (runtimePath.isEmpty() == false)
	{
		environment[VariableRuntimeDirectory] = runtimePath;

		const auto busPath = runtimePath + QStringLiteral("/bus");
		if (isSocket(busPath))
		{
			environment[VariableSessionBus] = QStringLiteral("unix:path=") + busPath;
		}

		// GDM keeps the X cookie there rather than in the home directory
		const auto gdmAuthority = runtimePath + QStringLiteral("/gdm/Xauthority");
		if (session.display.isEmpty() == false && QFileInfo(gdmAuthority).isFile())
		{
			environment[VariableXAuthority] = gdmAuthority;
		}

		if (session.type == QLatin1String("wayland"))
		{
			const auto wayland = waylandDisplay(runtimePath);
			if (wayland.isEmpty() == false)
			{
				environment[VariableWaylandDisplay] = wayland;
			}
		}
	}

	return environment;
}



QStringList LinuxLogindSessions::displayEnvironmentVariables()
{
	return {VariableDisplay, VariableWaylandDisplay, VariableRuntimeDirectory, VariableSessionBus,
			VariableSessionId, VariableSessionType, VariableXAuthority};
}



QString LinuxLogindSessions::runtimeDirectory(qint64 userId)
{
	if (userId < 0)
	{
		return {};
	}

	// logind creates it at the user's first log-in and removes it after the last log-out
	const auto path = QStringLiteral("/run/user/%1").arg(userId);
	return QFileInfo(path).isDir() ? path : QString();
}



LinuxLogindSessions::SessionList LinuxLogindSessions::parseSessions(const QByteArray& showSessionOutput)
{
	SessionList sessions;

	// loginctl separates the sessions' property blocks by empty lines
	const auto lines = QByteArray(showSessionOutput).replace("\r", "").split('\n');
	QByteArray block;
	const auto flush = [&sessions, &block]() {
		const auto properties = LinuxSessionFunctions::parseProperties(block);
		block.clear();

		Session session;
		session.id = properties.value(PropertyId);
		if (LinuxSessionFunctions::isValidSessionId(session.id) == false)
		{
			return;
		}

		bool userIdOk = false;
		session.userName = properties.value(PropertyName);
		session.userId = properties.value(PropertyUser).toLongLong(&userIdOk);
		if (userIdOk == false || session.userId < 0)
		{
			session.userId = -1;
		}
		session.type = properties.value(PropertyType);
		session.sessionClass = properties.value(PropertyClass);
		session.state = properties.value(PropertyState);
		session.seat = properties.value(PropertySeat);
		session.display = properties.value(PropertyDisplay);
		session.active = properties.value(PropertyActive) == QLatin1String("yes");
		session.remote = properties.value(PropertyRemote) == QLatin1String("yes");
		sessions.append(session);
	};

	for (const auto& line : lines)
	{
		if (line.trimmed().isEmpty())
		{
			flush();
		}
		else
		{
			block += line + '\n';
		}
	}
	flush();

	return sessions;
}



std::optional<QByteArray> LinuxLogindSessions::runLoginctl(const QStringList& arguments)
{
	// without logind there is nothing to ask, which is no error
	const auto program = QStandardPaths::findExecutable(QStringLiteral("loginctl"));
	if (program.isEmpty())
	{
		return std::nullopt;
	}

	QProcess process;
	process.setStandardInputFile(QProcess::nullDevice());
	process.start(program, QStringList{QStringLiteral("--no-pager")} + arguments);
	if (process.waitForFinished(LoginctlTimeout) == false)
	{
		qWarning() << "loginctl did not answer within" << LoginctlTimeout << "ms:" << arguments;
		process.kill();
		process.waitForFinished(LoginctlTimeout);
		return std::nullopt;
	}

	if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "loginctl failed with exit code" << process.exitCode() << process.readAllStandardError().trimmed();
		}
		return std::nullopt;
	}

	const auto output = process.readAllStandardOutput();
	if (output.size() > MaxLoginctlOutputSize)
	{
		qWarning() << "refusing loginctl output of" << output.size() << "bytes";
		return std::nullopt;
	}

	return output;
}



QString LinuxLogindSessions::waylandDisplay(const QString& runtimeDirectory)
{
	// compositors name their socket "wayland-N" in the runtime directory, with a lock file beside it
	auto entries = QDir(runtimeDirectory).entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::Files);
	entries.sort();
	for (const auto& entry : std::as_const(entries))
	{
		if (entry.endsWith(QLatin1String(".lock")) == false && isSocket(runtimeDirectory + QLatin1Char('/') + entry))
		{
			return entry;
		}
	}

	return {};
}
