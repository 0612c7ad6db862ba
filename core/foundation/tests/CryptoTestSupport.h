// Files and the openssl command line as the peer of the crypto tests.
#pragma once

#include <QFile>
#include <QProcess>
#include <QTest>

inline void writeFile(const QString& fileName, const QByteArray& data)
{
	QFile file(fileName);
	QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
	QCOMPARE(file.write(data), data.size());
}

inline QByteArray readFile(const QString& fileName)
{
	QFile file(fileName);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	return file.readAll();
}

// Runs the openssl program with the arguments; true when it exited with 0.
inline bool runOpenSslProgram(const QString& program, const QStringList& arguments, QByteArray* output)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::SeparateChannels);
	process.start(program, arguments);
	process.closeWriteChannel();
	if (process.waitForFinished(60000) == false)
	{
		qWarning() << "openssl did not finish:" << arguments;
		process.kill();
		process.waitForFinished();
		return false;
	}

	const auto standardOutput = process.readAllStandardOutput();
	if (output != nullptr)
	{
		*output = standardOutput;
	}

	if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
	{
		qWarning() << "openssl failed:" << arguments << process.readAllStandardError() << standardOutput;
		return false;
	}
	return true;
}
