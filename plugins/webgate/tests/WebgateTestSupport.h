// Runs "talvo-cli webgate runserver" with a configuration of its own and asks it over HTTP with curl.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "RfbTestSupport.h"

namespace WebgateTest {

constexpr int StartTimeout = 30000;
constexpr int StopTimeout = 10000;
constexpr int CurlTimeout = 60000;

const QByteArray NotFoundText = QByteArrayLiteral("Invalid command or non-matching HTTP method");
const QString KeyFileMethod = QStringLiteral("0c69b301-81b4-42d6-8fae-128cdd113314");
const QString LogonMethod = QStringLiteral("63611f7c-b457-42c7-832e-67d0f9281085");

struct Reply
{
	int status{0};
	QByteArray contentType;
	QByteArray body;
	int exitCode{-1};

	QJsonObject json() const
	{
		return QJsonDocument::fromJson(body).object();
	}
};

class ServerRun
{
public:
	ServerRun()
	{
		QDir root(m_dir.path());
		for (const auto* directory : {"etc/Quessa Ixo", "home", "tmp", "runtime", "logs"})
		{
			root.mkpath(QLatin1String(directory));
		}
		QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		m_port = RfbTestSupport::freePort();
		setValue(QStringLiteral("Webgate/HttpServerPort"), m_port);
		setValue(QStringLiteral("Logging/LogFileDirectory"), logDirectory());
		setValue(QStringLiteral("Logging/LogToStdErr"), false);
	}

	~ServerRun()
	{
		stop();
	}

	ServerRun(const ServerRun&) = delete;
	ServerRun& operator=(const ServerRun&) = delete;

	void setValue(const QString& key, const QVariant& value)
	{
		QSettings settings(m_dir.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")), QSettings::IniFormat);
		settings.setValue(key, value);
	}

	void setEnvironment(const QString& name, const QString& value)
	{
		m_environment[name] = value;
	}

	QString filePath(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	QString logDirectory() const
	{
		return m_dir.filePath(QStringLiteral("logs"));
	}

	QByteArray log() const
	{
		QByteArray text;
		for (const auto& entry : QDir(logDirectory()).entryInfoList(QDir::Files))
		{
			QFile file(entry.filePath());
			file.open(QFile::ReadOnly);
			text += file.readAll();
		}
		return text;
	}

	int port() const
	{
		return m_port;
	}

	QString url(const QString& path, const QString& scheme = QStringLiteral("http")) const
	{
		return QStringLiteral("%1://127.0.0.1:%2/api/v1/%3").arg(scheme).arg(m_port).arg(path);
	}

	QProcess& process()
	{
		return m_process;
	}

	// Starts the program; with waitForListening, returns once this process listens on the port.
	bool start(bool waitForListening = true)
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_dir.filePath(QStringLiteral("etc")));
		environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
		environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/.local/share")));
		environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
		environment.insert(QStringLiteral("TMPDIR"), m_dir.filePath(QStringLiteral("tmp")));
		environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
		environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		environment.remove(QStringLiteral("TALVO_SESSION_ID"));
		environment.remove(QStringLiteral("TALVO_WEBGATE_DEBUG"));
		for (auto it = m_environment.constBegin(); it != m_environment.constEnd(); ++it)
		{
			environment.insert(it.key(), it.value());
		}
		m_process.setProcessEnvironment(environment);
		m_process.setWorkingDirectory(m_dir.path());
		m_process.start(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-cli"),
						{QStringLiteral("webgate"), QStringLiteral("runserver")});
		if (m_process.waitForStarted(StartTimeout) == false)
		{
			return false;
		}
		if (waitForListening == false)
		{
			return true;
		}

		const QDeadlineTimer deadline(StartTimeout);
		while (deadline.hasExpired() == false && m_process.state() == QProcess::Running)
		{
			if (RfbTestSupport::listensOn(m_process.processId(), m_port))
			{
				return true;
			}
			m_process.waitForFinished(10);
		}
		return false;
	}

	// Ends the program as a service manager would.
	void stop()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.terminate();
			if (m_process.waitForFinished(StopTimeout) == false)
			{
				m_process.kill();
				m_process.waitForFinished(StopTimeout);
			}
		}
	}

private:
	QTemporaryDir m_dir;
	QProcess m_process;
	QMap<QString, QString> m_environment;
	int m_port{0};

};


// The body of a key login: the key method with the key's name and PEM text.
inline QByteArray keyLoginBody(const QString& keyName, const QByteArray& keyData)
{
	return QJsonDocument(QJsonObject{
		{QStringLiteral("method"), KeyFileMethod},
		{QStringLiteral("credentials"), QJsonObject{{QStringLiteral("keyname"), keyName},
													{QStringLiteral("keydata"), QString::fromUtf8(keyData)}}}
	}).toJson(QJsonDocument::Compact);
}

// The body of a logon: the logon method with the user's name and password.
inline QByteArray logonBody(const QString& user, const QString& password)
{
	return QJsonDocument(QJsonObject{
		{QStringLiteral("method"), LogonMethod},
		{QStringLiteral("credentials"), QJsonObject{{QStringLiteral("username"), user},
													{QStringLiteral("password"), password}}}
	}).toJson(QJsonDocument::Compact);
}

inline QString curlProgram()
{
	return QStandardPaths::findExecutable(QStringLiteral("curl"));
}

// One curl request; the body goes through a file so that images stay intact. A launcher (such as a student's
// "ip netns exec") runs curl elsewhere.
inline Reply curl(const QStringList& arguments, const QStringList& launcher = {})
{
	Reply reply;
	QTemporaryDir directory;
	const auto bodyFile = directory.filePath(QStringLiteral("body"));

	const auto command = launcher + QStringList{curlProgram(), QStringLiteral("-s"), QStringLiteral("-o"), bodyFile,
												QStringLiteral("-w"), QStringLiteral("%{http_code} %{content_type}")} + arguments;
	QProcess process;
	process.start(command.first(), command.mid(1));
	if (process.waitForFinished(CurlTimeout) == false)
	{
		process.kill();
		process.waitForFinished();
		return reply;
	}

	const auto written = process.readAllStandardOutput();
	reply.status = written.split(' ').value(0).toInt();
	reply.contentType = written.mid(written.indexOf(' ') + 1).trimmed();
	reply.exitCode = process.exitCode();

	QFile file(bodyFile);
	if (file.open(QFile::ReadOnly))
	{
		reply.body = file.readAll();
	}
	return reply;
}

}
