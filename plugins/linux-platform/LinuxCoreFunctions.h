// General operating-system operations on Linux: system log, standard input, windows, programs, processes.
#pragma once

#include <QMutex>

#include "LinuxScreenSaver.h"
#include "PlatformCoreFunctions.h"

class LinuxCoreFunctions : public PlatformCoreFunctions
{
public:
	static constexpr int PowerActionTimeout = 30000;

	LinuxCoreFunctions() = default;
	~LinuxCoreFunctions() override;

	LinuxCoreFunctions(const LinuxCoreFunctions&) = delete;
	LinuxCoreFunctions& operator=(const LinuxCoreFunctions&) = delete;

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

private:
	static bool runPowerAction(const QString& action);

	QMutex m_systemLogMutex;
	// syslog keeps a pointer to the identity, so it has to live as long as the log is open
	QByteArray m_systemLogIdentity;
	bool m_systemLogOpen{false};
	LinuxScreenSaver m_screenSaver;

};
