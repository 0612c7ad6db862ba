// talvo-cli's feature commands against a real talvo-server with the offscreen VNC server: the server records
// the feature messages of the test feature plugin, the console side holds the private half of its key.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "CliSandbox.h"
#include "ServerTestSupport.h"

namespace FeatureCommandRun {

const QString KeyName = QStringLiteral("teachers");
const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
const QString TestFeatureUid = QStringLiteral("6f3b2c1d-8e4a-4d5b-9c7e-1a2b3c4d5e6f");
constexpr int RecordTimeout = 15000;

// Sets both sides up; the server is started by the caller.
inline bool prepare(ServerTest::ServerRun& server, CliSandbox& cli, const QString& recordFile)
{
	server.setMethod(ServerTest::Method::KeyFile);
	server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
	server.setEnvironment(QStringLiteral("TALVO_TEST_FEATURE_RECORD"), recordFile);
	const auto key = server.installKey(KeyName);

	if (cli.useAuthenticationKey(KeyName, key) == false)
	{
		return false;
	}
	return true;
}

inline QStringList recordedLines(const QString& recordFile)
{
	QFile file(recordFile);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits until the record holds that many lines.
inline QStringList waitForRecord(const QString& recordFile, int count)
{
	const QDeadlineTimer deadline(RecordTimeout);
	auto lines = recordedLines(recordFile);
	while (lines.size() < count && deadline.hasExpired() == false)
	{
		QThread::msleep(20);
		lines = recordedLines(recordFile);
	}
	return lines;
}

}
