// Runs code with standard output and standard error redirected into files and returns what it wrote.
#pragma once

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

struct CapturedOutput
{
	QByteArray out;
	QByteArray err;
};

template<typename F>
CapturedOutput captureOutput(F&& print)
{
	QTemporaryFile outFile;
	QTemporaryFile errFile;
	if (outFile.open() == false || errFile.open() == false)
	{
		return {};
	}

	fflush(stdout);
	fflush(stderr);
	const int savedOut = dup(STDOUT_FILENO);
	const int savedErr = dup(STDERR_FILENO);
	dup2(outFile.handle(), STDOUT_FILENO);
	dup2(errFile.handle(), STDERR_FILENO);

	print();

	fflush(stdout);
	fflush(stderr);
	dup2(savedOut, STDOUT_FILENO);
	dup2(savedErr, STDERR_FILENO);
	close(savedOut);
	close(savedErr);

	outFile.seek(0);
	errFile.seek(0);
	return {outFile.readAll(), errFile.readAll()};
}
