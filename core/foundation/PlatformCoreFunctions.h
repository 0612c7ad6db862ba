// Operating-system operations of the core: system log, input reader, power, windows, programs.
#pragma once

#include <QByteArray>
#include <QStringList>

#include "Logger.h"

class QScreen;
class QWidget;
class StandardInputReader;

class PlatformCoreFunctions
{
public:
	using ProcessId = qint64;
	static constexpr ProcessId InvalidProcessId = -1;

	virtual ~PlatformCoreFunctions() = default;

	virtual bool applyConfiguration() = 0;
	virtual bool prepareScreenCapture() = 0;

	virtual void openSystemLog(const QString& appName) = 0;
	virtual void writeSystemLog(const QString& message, Logger::LogLevel level) = 0;

	virtual StandardInputReader* newStandardInputReader(QObject* parent) = 0;

	virtual void restartComputer() = 0;
	virtual void shutDownComputer(bool installUpdates) = 0;

	virtual void bringWindowToFront(QWidget* widget, bool stayOnTop) = 0;

	virtual void suspendScreenSaver() = 0;
	virtual void resumeScreenSaver() = 0;

	virtual void setShellVisible(bool visible) = 0;

	virtual QString inputDesktopName() = 0;

	virtual bool hasAdminRights() = 0;
	virtual bool runElevated(const QString& program, const QStringList& parameters) = 0;
	virtual bool runProgramAsUser(const QString& program, const QStringList& parameters,
								  const QString& username, const QString& desktop,
								  const QByteArray& standardInputData) = 0;

	virtual QString urlOpenerProgram() = 0;
	virtual QString displayDeviceName(const QScreen& screen) = 0;
	virtual QString processTitle(ProcessId processId) = 0;

};
