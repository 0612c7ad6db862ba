#include <syslog.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QScreen>
#include <QWidget>

#include "LinuxCoreFunctions.h"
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
	qWarning() << "prepareScreenCapture is not supported on this platform yet";
	return false;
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
	qWarning() << "restartComputer is not supported on this platform yet";
}



void LinuxCoreFunctions::shutDownComputer(bool installUpdates)
{
	Q_UNUSED(installUpdates)

	qWarning() << "shutDownComputer is not supported on this platform yet";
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
		// changing the flags hides a visible window, so it has to be shown again
		const auto wasVisible = window->isVisible();
		window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
		if (wasVisible)
		{
			window->show();
		}
	}

	window->activateWindow();
	window->raise();
}



void LinuxCoreFunctions::suspendScreenSaver()
{
	qWarning() << "suspendScreenSaver is not supported on this platform yet";
}



void LinuxCoreFunctions::resumeScreenSaver()
{
	qWarning() << "resumeScreenSaver is not supported on this platform yet";
}



void LinuxCoreFunctions::setShellVisible(bool visible)
{
	Q_UNUSED(visible)

	qWarning() << "setShellVisible is not supported on this platform yet";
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
	Q_UNUSED(parameters)
	Q_UNUSED(desktop)
	Q_UNUSED(standardInputData)

	qWarning() << "runProgramAsUser is not supported on this platform yet, not starting" << program
			   << "for user" << username;
	return false;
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
