#include "NotYetAvailable.h"
#include "WindowsCoreFunctions.h"


WindowsCoreFunctions::~WindowsCoreFunctions() = default;



bool WindowsCoreFunctions::applyConfiguration()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsCoreFunctions::prepareScreenCapture()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



void WindowsCoreFunctions::openSystemLog(const QString& appName)
{
	Q_UNUSED(appName)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::writeSystemLog(const QString& message, Logger::LogLevel level)
{
	// the logger calls this under its own lock: a line logged here would wait for that lock for ever
	Q_UNUSED(message)
	Q_UNUSED(level)
}



StandardInputReader* WindowsCoreFunctions::newStandardInputReader(QObject* parent)
{
	Q_UNUSED(parent)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return nullptr;
}



void WindowsCoreFunctions::restartComputer()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::shutDownComputer(bool installUpdates)
{
	Q_UNUSED(installUpdates)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::bringWindowToFront(QWidget* widget, bool stayOnTop)
{
	Q_UNUSED(widget)
	Q_UNUSED(stayOnTop)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::suspendScreenSaver()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::resumeScreenSaver()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::setShellVisible(bool visible)
{
	Q_UNUSED(visible)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



QString WindowsCoreFunctions::inputDesktopName()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



bool WindowsCoreFunctions::hasAdminRights()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsCoreFunctions::runElevated(const QString& program, const QStringList& parameters)
{
	Q_UNUSED(program)
	Q_UNUSED(parameters)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsCoreFunctions::runProgramAsUser(const QString& program, const QStringList& parameters,
											const QString& username, const QString& desktop,
											const QByteArray& standardInputData)
{
	Q_UNUSED(program)
	Q_UNUSED(parameters)
	Q_UNUSED(username)
	Q_UNUSED(desktop)
	Q_UNUSED(standardInputData)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



QString WindowsCoreFunctions::urlOpenerProgram()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsCoreFunctions::displayDeviceName(const QScreen& screen)
{
	Q_UNUSED(screen)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsCoreFunctions::processTitle(ProcessId processId)
{
	Q_UNUSED(processId)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}
