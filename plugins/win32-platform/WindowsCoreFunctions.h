// General operating-system operations on Windows: system log, standard input, power, windows, programs.
// Not written yet: every operation logs that and fails.
#pragma once

#include "PlatformCoreFunctions.h"

class WindowsCoreFunctions : public PlatformCoreFunctions
{
public:
	WindowsCoreFunctions() = default;
	~WindowsCoreFunctions() override;

	WindowsCoreFunctions(const WindowsCoreFunctions&) = delete;
	WindowsCoreFunctions& operator=(const WindowsCoreFunctions&) = delete;

	bool applyConfiguration() override;
	bool prepareScreenCapture() override;

	void openSystemLog(const QString& appName) override;
	void writeSystemLog(const QString& message, Logger::LogLevel level) override;

	StandardInputReader* newStandardInputReader(QObject* parent) override;

	void restartComputer() override;
	void shutDownComputer(bool installUpdates) override;

	void bringWindowToFront(QWidget* widget, bool stayOnTop) override;

	void suspendScreenSaver() override;
	void resumeScreenSaver() override;

	void setShellVisible(bool visible) override;

	QString inputDesktopName() override;

	bool hasAdminRights() override;
	bool runElevated(const QString& program, const QStringList& parameters) override;
	bool runProgramAsUser(const QString& program, const QStringList& parameters,
						  const QString& username, const QString& desktop,
						  const QByteArray& standardInputData) override;

	QString urlOpenerProgram() override;
	QString displayDeviceName(const QScreen& screen) override;
	QString processTitle(ProcessId processId) override;

};
