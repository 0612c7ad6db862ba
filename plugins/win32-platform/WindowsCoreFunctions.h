// General operating-system operations on Windows: system log, standard input, power, windows, programs,
// and the process and security helpers that the other function groups call directly.
#pragma once

#include <memory>

#include "PlatformCoreFunctions.h"
#include "SecurityIdentifierBuffer.h"
#include "SmartHandle.h"

class EventLogSource;

class WindowsCoreFunctions : public PlatformCoreFunctions
{
public:
	WindowsCoreFunctions();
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

	// Process and security helpers of the other function groups. A privilege counts as enabled only when
	// the token holds it.
	static bool enablePrivilege(LPCWSTR privilegeName, bool enable);
	// ends the process with exit code 0 and waits for it at most waitMilliseconds; true when the
	// termination itself succeeded
	static bool terminateProcess(ProcessId processId, DWORD waitMilliseconds);
	// the text form S-1-...; on failure out holds zeroes only
	static bool stringToSecurityIdentifier(const QString& sidText, SecurityIdentifierBuffer& out);
	static QString securityIdentifierToString(const SecurityIdentifierBuffer& sid);
	// The environment the system builds for the user of the process's token (NAME=value, in block
	// order), not the live environment of the process.
	static QStringList queryProcessEnvironmentVariables(DWORD processId);
	// the text's UTF-16 code units and a NUL, for Win32 calls
	static std::unique_ptr<wchar_t[]> toWCharArray(const QString& text);

	// Starts the program with the token, the system-built environment (plus the extra NAME=value
	// entries) and the profile folder of the base process's user, on the desktop (empty: the default
	// desktop of winsta0), feeding it the data on its standard input. The command line is the quoted
	// program and the parameters joined with blanks. Null on failure.
	static SmartHandle runProgramInSession(const QString& program, const QStringList& parameters,
										   const QStringList& extraEnvironment, DWORD processId,
										   const QString& desktop, const QByteArray& standardInputData);

	// standard output and error are fully buffered in blocks of this size once the system log is open
	static constexpr size_t StandardStreamBufferSize = 256;
	// the longest environment block that is read, in characters
	static constexpr int MaxEnvironmentBlockLength = 0xFFFFE;
	// the longest token environment block that the program starts extend, and the longest extra
	// entries joined with blanks, in characters; beyond either the token's block is used unchanged
	static constexpr size_t MaxMergedEnvironmentLength = 0xFFFFF;

private:
	std::unique_ptr<EventLogSource> m_systemLogSource;

};
