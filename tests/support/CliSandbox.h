// Runs talvo-cli (or another console program of the build) as a user would, against a system configuration,
// home, temporary and log directory of its own: a copy of the program beside a plugin directory that holds
// only the plugins the test names.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "TalvoCore.h"
#include "crypto/Crypto.h"

class CliSandbox
{
public:
	struct Result
	{
		QByteArray output;
		QByteArray error;
		int exitCode{-1};
		bool finished{false};
	};

	static constexpr int RunTimeout = 120000;

	explicit CliSandbox(const QStringList& plugins = {QStringLiteral("linux-platform"), QStringLiteral("test-feature")},
						const QString& programName = QStringLiteral("talvo-cli"));

	CliSandbox(const CliSandbox&) = delete;
	CliSandbox& operator=(const CliSandbox&) = delete;

	bool isValid() const
	{
		return m_valid;
	}

	QString path() const
	{
		return m_dir.path();
	}

	QString filePath(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	QString program() const
	{
		return filePath(QStringLiteral("programs/") + m_programName);
	}

	QString systemSettingsFile() const
	{
		return filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf"));
	}

	void setValue(const QString& key, const QVariant& value);

	// Key-file authentication with the private key under the name, readable by its owner only.
	bool useAuthenticationKey(const QString& name, const Crypto::PrivateKey& key);

	// Stored passwords are encrypted with this key instead of one the program would make for the machine.
	bool setConfigurationKey(const QByteArray& privateKeyPem);

	void setEnvironment(const QString& name, const QString& value)
	{
		m_environment[name] = value;
	}

	// Without a display, as on a server's console; prefix runs the program through another command.
	Result run(const QStringList& arguments, const QByteArray& input = {}, const QStringList& prefix = {},
			   int timeout = RunTimeout) const;

	// Starts the program in the sandbox's environment without waiting for it, for runs that show windows.
	void start(QProcess& process, const QStringList& arguments, const QStringList& prefix = {}) const;

private:
	QString m_programName;
	QTemporaryDir m_dir;
	QMap<QString, QString> m_environment;
	bool m_valid{false};

};
