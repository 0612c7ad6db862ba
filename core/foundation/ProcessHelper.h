// Runs an outside program to completion with bounded waits and hands back its exit code or output.
#pragma once

#include <QProcess>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ProcessHelper
{
public:
	// How long the program may take to start, and then to finish.
	static constexpr int DefaultTimeout = 30000;
	// How long a program that outlived its time gets to end after being asked to.
	static constexpr int TerminateTimeout = 1000;
	static constexpr int KillTimeout = 1000;

	static constexpr int FailureExitCode = -1;

	ProcessHelper(const QString& program, const QStringList& arguments, int timeout = DefaultTimeout);
	~ProcessHelper();

	ProcessHelper(const ProcessHelper&) = delete;
	ProcessHelper& operator=(const ProcessHelper&) = delete;

	int run();
	QByteArray runAndReadAll();

private:
	bool waitForProgram();
	void stopProgram();

	QProcess m_process;
	int m_timeout;

};
