// The bodies of CliSandbox.h, compiled once for every test that includes it.
#include "CliSandbox.h"

CliSandbox::CliSandbox(const QStringList& plugins, const QString& programName) :
	m_programName(programName)
{
	const auto buildDirectory = qEnvironmentVariable("TALVO_BUILD_DIR");
	QDir root(m_dir.path());
	for (const auto& directory : {"etc/Quessa Ixo", "home", "tmp", "runtime", "logs", "programs/plugins"})
	{
		root.mkpath(QLatin1String(directory));
	}

	m_valid = m_dir.isValid() && QFile::copy(buildDirectory + QStringLiteral("/tests/bin/") + m_programName, program());
	for (const auto& plugin : plugins)
	{
		const auto file = plugin + QStringLiteral(".so");
		m_valid = m_valid && QFile::link(buildDirectory + QStringLiteral("/tests/bin/plugins/") + file,
										 filePath(QStringLiteral("programs/plugins/") + file));
	}

	QFile::setPermissions(filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
	setValue(QStringLiteral("Logging/LogFileDirectory"), filePath(QStringLiteral("logs")));
}

void CliSandbox::setValue(const QString& key, const QVariant& value)
{
	QSettings settings(systemSettingsFile(), QSettings::IniFormat);
	settings.setValue(key, value);
}

bool CliSandbox::useAuthenticationKey(const QString& name, const Crypto::PrivateKey& key)
{
	const auto keyDirectory = filePath(QStringLiteral("keys/private/") + name);
	const auto keyFile = keyDirectory + QStringLiteral("/key");
	if (isValid() == false || QDir().mkpath(keyDirectory) == false || key.toPEMFile(keyFile) == false ||
		QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner) == false)
	{
		return false;
	}
	setValue(QStringLiteral("Authentication/Method"), int(TalvoCore::AuthenticationMethod::KeyFileAuthentication));
	setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), filePath(QStringLiteral("keys/private")));
	return true;
}

bool CliSandbox::setConfigurationKey(const QByteArray& privateKeyPem)
{
	QFile file(filePath(QStringLiteral("default-key.pem")));
	if (file.open(QFile::WriteOnly) == false || file.write(privateKeyPem) != privateKeyPem.size())
	{
		return false;
	}
	setValue(QStringLiteral("Authentication/DefaultKeyFile"), file.fileName());
	return true;
}

CliSandbox::Result CliSandbox::run(const QStringList& arguments, const QByteArray& input, const QStringList& prefix,
	int timeout) const
{
	QProcess process;
	start(process, arguments, prefix);

	Result result;
	if (process.waitForStarted(timeout) == false)
	{
		return result;
	}
	process.write(input);
	process.closeWriteChannel();
	result.finished = process.waitForFinished(timeout);
	if (result.finished == false)
	{
		process.kill();
		process.waitForFinished(timeout);
	}
	result.output = process.readAllStandardOutput();
	result.error = process.readAllStandardError();
	result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
	return result;
}

void CliSandbox::start(QProcess& process, const QStringList& arguments, const QStringList& prefix) const
{
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), filePath(QStringLiteral("etc")));
	environment.insert(QStringLiteral("XDG_CONFIG_HOME"), filePath(QStringLiteral("home/.config")));
	environment.insert(QStringLiteral("XDG_DATA_HOME"), filePath(QStringLiteral("home/.local/share")));
	environment.insert(QStringLiteral("HOME"), filePath(QStringLiteral("home")));
	environment.insert(QStringLiteral("TMPDIR"), filePath(QStringLiteral("tmp")));
	environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), filePath(QStringLiteral("runtime")));
	for (const auto* name : {"TALVO_LOG_LEVEL", "TALVO_SESSION_ID", "TALVO_AUTH_KEY_NAME", "DISPLAY",
							 "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
	{
		environment.remove(QLatin1String(name));
	}
	for (auto it = m_environment.constBegin(); it != m_environment.constEnd(); ++it)
	{
		environment.insert(it.key(), it.value());
	}

	process.setProcessEnvironment(environment);
	process.setWorkingDirectory(path());
	if (prefix.isEmpty())
	{
		process.start(program(), arguments);
	}
	else
	{
		process.start(prefix.first(), prefix.mid(1) + QStringList{program()} + arguments);
	}
}
