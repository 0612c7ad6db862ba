// One run of the real talvo-master on an X display of the test's own: a copy of the program beside the
// plugins the test names, its own system configuration, home, personal settings, keys and log directory.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "RfbTestSupport.h"
#include "VirtualDisplay.h"
#include "crypto/Crypto.h"

class MasterRun
{
public:
	static constexpr int StopTimeout = 30000;
	static constexpr int LogTail = 3000;
	static constexpr auto KeyName = "teacher";
	// the title of the main window and of the splash screen before it
	static constexpr auto MainWindowTitle = "Lumeno";
	static constexpr int SplashWidth = 768;

	// the console's main window on the display, told from the splash screen of the same name by its width; 0
	// while there is none
	static VirtualDisplay::WindowId mainWindow(VirtualDisplay& display)
	{
		const auto windows = display.viewableWindows();
		const auto titles = display.windowTitles();
		for (int i = 0; i < windows.size() && windows.size() == titles.size(); ++i)
		{
			if (titles[i] == QLatin1String(MainWindowTitle) && display.windowGeometry(windows[i]).width() > SplashWidth)
			{
				return windows[i];
			}
		}
		return 0;
	}

	MasterRun()
	{
		QDir root(m_dir.path());
		for (const auto* path : {"etc/Quessa Ixo", "home", "user", "logs", "keys/private", "keys/public", "runtime",
								 "programs/plugins"})
		{
			root.mkpath(QLatin1String(path));
		}
		QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		setValue(QStringLiteral("Logging/LogFileDirectory"), m_dir.filePath(QStringLiteral("logs")));
		setValue(QStringLiteral("Logging/LogToStdErr"), false);
		setValue(QStringLiteral("Logging/LogLevel"), 4);
		setValue(QStringLiteral("Directories/UserConfiguration"), m_dir.filePath(QStringLiteral("user")));
		setValue(QStringLiteral("Directories/ConfigurationTemplates"), m_dir.filePath(QStringLiteral("templates")));
		setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), m_dir.filePath(QStringLiteral("keys/private")));
		setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), m_dir.filePath(QStringLiteral("keys/public")));
	}

	~MasterRun()
	{
		stop();
	}

	MasterRun(const MasterRun&) = delete;
	MasterRun& operator=(const MasterRun&) = delete;

	bool isValid() const
	{
		return m_dir.isValid();
	}

	void setValue(const QString& key, const QVariant& value)
	{
		QSettings settings(m_dir.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")), QSettings::IniFormat);
		settings.setValue(key, value);
	}

	// as the configuration store keeps JSON values
	void setJsonArray(const QString& key, const QJsonArray& array)
	{
		const auto wrapped = QJsonDocument(QJsonObject{{QStringLiteral("a"), array}}).toJson(QJsonDocument::Compact);
		setValue(key, QStringLiteral("@JsonValue(%1)").arg(QString::fromLatin1(wrapped.toBase64())));
	}

	// the teacher's key pair under the key name, its private half readable by the owner only
	bool installKey(const Crypto::PrivateKey& key)
	{
		const auto privateFile = m_dir.filePath(QStringLiteral("keys/private/%1/key").arg(QLatin1String(KeyName)));
		const auto publicFile = m_dir.filePath(QStringLiteral("keys/public/%1/key").arg(QLatin1String(KeyName)));
		return QDir().mkpath(QFileInfo(privateFile).absolutePath()) && QDir().mkpath(QFileInfo(publicFile).absolutePath()) &&
			   key.toPEMFile(privateFile) &&
			   QFile::setPermissions(privateFile, QFile::ReadOwner | QFile::WriteOwner) &&
			   key.toPublicKey().toPEMFile(publicFile);
	}

	// the per-user settings file TalvoMaster.json
	bool writeUserSettings(const QJsonObject& settings)
	{
		QFile file(userSettingsFile());
		return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(QJsonDocument(settings).toJson()) > 0;
	}

	QJsonObject userSettings() const
	{
		QFile file(userSettingsFile());
		return file.open(QFile::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
	}

	QString userSettingsFile() const
	{
		return m_dir.filePath(QStringLiteral("user/TalvoMaster.json"));
	}

	bool start(const QString& display, const QStringList& plugins = {QStringLiteral("linux-platform"), QStringLiteral("localdirectory")})
	{
		const QDir programs(m_dir.filePath(QStringLiteral("programs")));
		const auto program = programs.filePath(QStringLiteral("talvo-master"));
		if (QFile::exists(program) == false &&
			QFile::copy(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-master"), program) == false)
		{
			return false;
		}
		for (const auto& plugin : plugins)
		{
			const auto link = programs.filePath(QStringLiteral("plugins/%1.so").arg(plugin));
			if (QFile::exists(link) == false &&
				QFile::link(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins/%1.so").arg(plugin), link) == false)
			{
				return false;
			}
		}

		m_process.setProcessEnvironment(environment(display));
		m_process.setProcessChannelMode(QProcess::MergedChannels);
		m_process.start(program, {});
		return m_process.waitForStarted();
	}

	// talvo-cli of the build in the run's configuration; its output, empty when it failed
	QByteArray runCli(const QStringList& arguments)
	{
		QProcess cli;
		cli.setProcessEnvironment(environment({}));
		cli.setProcessChannelMode(QProcess::MergedChannels);
		cli.start(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-cli"), arguments);
		if (cli.waitForFinished(StopTimeout) == false)
		{
			cli.kill();
			cli.waitForFinished(StopTimeout);
			return {};
		}
		return cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0 ? cli.readAll() : QByteArray();
	}

	QProcessEnvironment environment(const QString& display) const
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		for (const auto* name : {"TALVO_LOG_LEVEL", "TALVO_SESSION_ID", "TALVO_AUTH_KEY_NAME", "WAYLAND_DISPLAY",
								 "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_SESSION_ID"})
		{
			environment.remove(QLatin1String(name));
		}
		if (display.isEmpty())
		{
			environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
			environment.remove(QStringLiteral("DISPLAY"));
		}
		else
		{
			environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
			environment.insert(QStringLiteral("DISPLAY"), display);
		}
		environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_dir.filePath(QStringLiteral("etc")));
		environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
		environment.insert(QStringLiteral("TMPDIR"), m_dir.filePath(QStringLiteral("home")));
		environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
		return environment;
	}

	// the exit code as the shell shows it, or -1 for a crash or a program still running at the end
	int waitForExit(int timeout)
	{
		if (m_process.state() != QProcess::NotRunning && m_process.waitForFinished(timeout) == false)
		{
			return -1;
		}
		return m_process.exitStatus() == QProcess::NormalExit ? (m_process.exitCode() & 0xff) : -1;
	}

	bool crashed() const
	{
		return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::CrashExit;
	}

	bool isRunning() const
	{
		return m_process.state() != QProcess::NotRunning;
	}

	void stop()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.kill();
			m_process.waitForFinished(StopTimeout);
		}
	}

	// the program's output and the end of its log files, for failure messages
	QString log()
	{
		auto text = QString::fromLocal8Bit(m_process.readAll());
		const QDir logs(m_dir.filePath(QStringLiteral("logs")));
		for (const auto& name : logs.entryList(QDir::Files))
		{
			QFile file(logs.filePath(name));
			if (file.open(QFile::ReadOnly))
			{
				text += QLatin1Char('\n') + name + QLatin1Char('\n') + QString::fromUtf8(file.readAll().right(LogTail));
			}
		}
		return text;
	}

private:
	QTemporaryDir m_dir;
	QProcess m_process;

};
