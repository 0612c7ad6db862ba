#include <syslog.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include "LinuxCoreFunctions.h"
#include "LinuxLogindSessions.h"
#include "LinuxProgramStarter.h"
#include "ProcessHelper.h"
#include "StandardInputReaderThread.h"
#include "TalvoCore.h"


LinuxCoreFunctions::~LinuxCoreFunctions()
{
	QMutexLocker locker(&m_systemLogMutex);
	if (m_systemLogOpen)
	{
		::closelog();
		m_systemLogOpen = false;
	}
}



bool LinuxCoreFunctions::applyConfiguration()
{
	// the platform has no settings of its own to apply
	return true;
}



bool LinuxCoreFunctions::prepareScreenCapture()
{
	// the desktop portal is reached on the session bus, and PipeWire lives in the runtime directory
	QStringList missing;

	const auto runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
	if (runtimeDirectory.isEmpty())
	{
		missing.append(QStringLiteral("XDG_RUNTIME_DIR is not set"));
	}
	else if (QFileInfo(runtimeDirectory).isDir() == false)
	{
		missing.append(QStringLiteral("the runtime directory %1 does not exist").arg(runtimeDirectory));
	}

	const auto busAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
	const auto defaultBus = runtimeDirectory.isEmpty() ? QString() : runtimeDirectory + QStringLiteral("/bus");
	if (busAddress.isEmpty() && (defaultBus.isEmpty() || QFileInfo(defaultBus).exists() == false))
	{
		missing.append(QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no %1)")
						   .arg(defaultBus.isEmpty() ? QStringLiteral("$XDG_RUNTIME_DIR/bus") : defaultBus));
	}

	if (missing.isEmpty() == false)
	{
		qWarning() << "cannot capture the screen:" << qPrintable(missing.join(QStringLiteral("; ")));
		return false;
	}

	return true;
}



void LinuxCoreFunctions::openSystemLog(const QString& appName)
{
	QMutexLocker locker(&m_systemLogMutex);

	if (m_systemLogOpen)
	{
		::closelog();
	}

	m_systemLogIdentity = appName.toUtf8();
	::openlog(m_systemLogIdentity.constData(), LOG_PID, LOG_USER);
	m_systemLogOpen = true;
}



void LinuxCoreFunctions::writeSystemLog(const QString& message, Logger::LogLevel level)
{
	// Nothing may be logged from here: the logger calls this while it holds its own lock.
	int priority = 0;
	switch (level)
	{
	case Logger::LogLevel::Critical:
	case Logger::LogLevel::Error:
		priority = LOG_ERR;
		break;
	case Logger::LogLevel::Warning:
		priority = LOG_WARNING;
		break;
	default:
		return;
	}

	QMutexLocker locker(&m_systemLogMutex);
	if (m_systemLogOpen)
	{
		::syslog(priority, "%s", message.toUtf8().constData());
	}
}



StandardInputReader* LinuxCoreFunctions::newStandardInputReader(QObject* parent)
{
	return StandardInputReaderThread::createReader(parent);
}



void LinuxCoreFunctions::restartComputer()
{
	runPowerAction(QStringLiteral("reboot"));
}



void LinuxCoreFunctions::shutDownComputer(bool installUpdates)
{
	// updates are installed by the distribution's own means, not on the way down
	Q_UNUSED(installUpdates)

	runPowerAction(QStringLiteral("poweroff"));
}



void LinuxCoreFunctions::bringWindowToFront(QWidget* widget, bool stayOnTop)
{
	if (widget == nullptr)
	{
		qWarning() << "no widget to bring to front";
		return;
	}

	auto window = widget->window();

	if (stayOnTop && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == false)
	{
		const auto flags = window->windowFlags() | Qt::WindowStaysOnTopHint;
		if (window->isVisible() && window->windowHandle())
		{
			// the widget's own flag change would hide the window and show it again: what the user types
			// meanwhile is lost and the window appears twice, so the window system is told directly
			window->overrideWindowFlags(flags);
			window->windowHandle()->setFlags(flags);
		}
		else
		{
			window->setWindowFlags(flags);
		}
	}

	window->activateWindow();
	window->raise();
}



void LinuxCoreFunctions::suspendScreenSaver()
{
	m_screenSaver.suspend();
}



void LinuxCoreFunctions::resumeScreenSaver()
{
	m_screenSaver.resume();
}



void LinuxCoreFunctions::setShellVisible(bool visible)
{
	// the lock window covers every panel here, so there is nothing to hide
	Q_UNUSED(visible)
}



QString LinuxCoreFunctions::inputDesktopName()
{
	// desktops in that sense do not exist here
	return {};
}



bool LinuxCoreFunctions::hasAdminRights()
{
	return ::geteuid() == 0;
}



bool LinuxCoreFunctions::runElevated(const QString& program, const QStringList& parameters)
{
	Q_UNUSED(parameters)

	qWarning() << "runElevated is not supported on this platform yet, not starting" << program;
	return false;
}



bool LinuxCoreFunctions::runProgramAsUser(const QString& program, const QStringList& parameters,
										  const QString& username, const QString& desktop,
										  const QByteArray& standardInputData)
{
	// a session has one desktop here, so there is nothing to choose
	Q_UNUSED(desktop)

	const auto account = LinuxProgramStarter::lookUpAccount(username);
	if (account.has_value() == false)
	{
		qCritical() << "cannot start" << program << "for unknown user" << username;
		return false;
	}

	const auto runningAsTarget = account->userId == ::geteuid() && account->userId == ::getuid();
	if (runningAsTarget == false && ::geteuid() != 0)
	{
		qCritical() << "cannot start" << program << "as user" << username << "- only root may start programs as another user";
		return false;
	}

	if (runningAsTarget)
	{
		// this process already lives in the user's session with the user's environment
		return LinuxProgramStarter::start(program, parameters, QProcessEnvironment::systemEnvironment(), nullptr,
										  QDir::currentPath(), standardInputData);
	}

	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QStringLiteral("HOME"), account->home);
	environment.insert(QStringLiteral("USER"), account->name);
	environment.insert(QStringLiteral("LOGNAME"), account->name);
	environment.insert(QStringLiteral("SHELL"), account->shell.isEmpty() ? QStringLiteral("/bin/sh") : account->shell);

	// the runtime directory, bus and X cookie of this process's user are no business of another user;
	// the display may stay, as a server is started for the display of its session
	environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
	environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
	environment.remove(QStringLiteral("XAUTHORITY"));

	const auto session = LinuxLogindSessions::preferredSessionOfUser(account->name);
	if (session.has_value())
	{
		const auto variables = LinuxLogindSessions::displayEnvironment(*session);
		for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
		{
			environment.insert(it.key(), it.value());
		}
	}
	else
	{
		LinuxLogindSessions::Session userOnly;
		userOnly.userId = account->userId;
		auto variables = LinuxLogindSessions::displayEnvironment(userOnly);
		variables.remove(QStringLiteral("XDG_SESSION_ID"));
		for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
		{
			environment.insert(it.key(), it.value());
		}
	}

	const auto workingDirectory = QFileInfo(account->home).isDir() ? account->home : QStringLiteral("/");

	return LinuxProgramStarter::start(program, parameters, environment, &*account, workingDirectory, standardInputData);
}



QString LinuxCoreFunctions::urlOpenerProgram()
{
	return QStringLiteral("xdg-open");
}



QString LinuxCoreFunctions::displayDeviceName(const QScreen& screen)
{
	// the windowing system names screens after their connectors (HDMI-1, eDP-1, ...)
	return screen.name();
}



QString LinuxCoreFunctions::processTitle(ProcessId processId)
{
	if (processId <= 0)
	{
		return {};
	}

	QFile commandFile(QStringLiteral("/proc/%1/comm").arg(processId));
	if (commandFile.open(QFile::ReadOnly) == false)
	{
		return {};
	}

	// the kernel limits the name to 16 bytes; read a little more so a change there stays harmless
	static constexpr qint64 MaxCommandLength = 256;
	auto name = commandFile.read(MaxCommandLength);
	if (name.endsWith('\n'))
	{
		name.chop(1);
	}

	return QString::fromUtf8(name);
}



bool LinuxCoreFunctions::runPowerAction(const QString& action)
{
	const auto program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
	if (program.isEmpty())
	{
		qCritical() << "systemctl not found, cannot" << action;
		return false;
	}

	// at once: sessions that would hold the computer up are not asked
	const auto exitCode = ProcessHelper(program, {QStringLiteral("--no-ask-password"), QStringLiteral("--ignore-inhibitors"), action},
										PowerActionTimeout).run();
	if (exitCode != 0)
	{
		qCritical() << "systemctl" << action << "failed with exit code" << exitCode;
		return false;
	}

	return true;
}
