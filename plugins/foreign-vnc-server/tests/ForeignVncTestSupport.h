// Fixtures of the foreign VNC server tests: the plugin, a sandboxed configuration key and a real Xvnc.
#pragma once

#include <QTest>

#include <unistd.h>

#include "ConfigurationTestEnvironment.h"
#include "crypto/Crypto.h"
#include "MessageRecorder.h"
#include "PluginInterface.h"
#include "PluginTestLoader.h"
#include "RfbTestSupport.h"
#include "VncPasswordFile.h"
#include "VncServerPluginInterface.h"

namespace ForeignVncTest {

using namespace RfbTestSupport;

constexpr int TestKeyBits = 2048;
constexpr int XvncStartTimeout = 10000;
constexpr int DisplayAttempts = 20;
constexpr int FirstDisplay = 100;
constexpr int DisplayRange = 400;

inline QString pluginFilePath()
{
	return PluginTestLoader::pluginFilePath(QStringLiteral("foreign-vnc-server"));
}

inline QObject* pluginObject()
{
	return PluginTestLoader::pluginObject(QStringLiteral("foreign-vnc-server"));
}

inline VncServerPluginInterface* plugin()
{
	return qobject_cast<VncServerPluginInterface*>(pluginObject());
}

// A TigerVNC Xvnc on a display and port of its own, with VNC authentication by a password file; its root
// window can be painted in one colour.
class XvncServer
{
public:
	explicit XvncServer(int firstDisplay = FirstDisplay, int width = 320, int height = 240) :
		m_firstDisplay(firstDisplay),
		m_width(width),
		m_height(height)
	{
	}

	~XvncServer()
	{
		stop();
	}

	static QString program()
	{
		return QStandardPaths::findExecutable(QStringLiteral("Xvnc"));
	}

	static QString passwordProgram()
	{
		return QStandardPaths::findExecutable(QStringLiteral("vncpasswd"));
	}

	// ImageMagick's display sets the root window's background
	static QString paintProgram()
	{
		return QStandardPaths::findExecutable(QStringLiteral("display"));
	}

	bool start(const QByteArray& password)
	{
		if (m_directory.isValid() == false || VncPasswordFile::write(m_directory.filePath(QStringLiteral("passwd")), password) == false)
		{
			return false;
		}

		auto display = m_firstDisplay + int(getpid() % DisplayRange);
		for (int attempt = 0; attempt < DisplayAttempts; ++attempt, ++display)
		{
			if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) ||
				QFile::exists(socketPath(display)))
			{
				continue;
			}
			m_port = freePort();
			if (m_port > 0 && startOn(display))
			{
				m_display = display;
				return true;
			}
			stop();
		}
		return false;
	}

	bool paint(const QByteArray& colour)
	{
		QProcess painter;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_display));
		painter.setProcessEnvironment(environment);
		painter.setProcessChannelMode(QProcess::MergedChannels);
		painter.start(paintProgram(), {QStringLiteral("-window"), QStringLiteral("root"),
									   QStringLiteral("-size"), QStringLiteral("%1x%2").arg(m_width).arg(m_height),
									   QStringLiteral("xc:") + QString::fromLatin1(colour)});
		if (painter.waitForFinished(XvncStartTimeout) == false)
		{
			painter.kill();
			painter.waitForFinished(StopTimeout);
			return false;
		}
		// its exit code is 1 also when it has set the background: what the screen shows decides
		m_output += painter.readAll();
		return painter.exitStatus() == QProcess::NormalExit;
	}

	int port() const
	{
		return m_port;
	}

	bool isListening() const
	{
		return listeningAddresses(m_port).contains(QStringLiteral("127.0.0.1"));
	}

	QByteArray output()
	{
		return m_output + m_process.readAllStandardError();
	}

	void stop()
	{
		if (m_process.state() == QProcess::NotRunning)
		{
			return;
		}
		m_process.terminate();
		if (m_process.waitForFinished(StopTimeout) == false)
		{
			m_process.kill();
			m_process.waitForFinished(StopTimeout);
		}
	}

private:
	static QString socketPath(int display)
	{
		return QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
	}

	bool startOn(int display)
	{
		// no reset when the painter, its last X client, disconnects: the background stays
		m_process.start(program(), {QStringLiteral(":%1").arg(display),
									QStringLiteral("-rfbport"), QString::number(m_port),
									QStringLiteral("-localhost"),
									QStringLiteral("-nolisten"), QStringLiteral("tcp"),
									QStringLiteral("-noreset"),
									QStringLiteral("-SecurityTypes"), QStringLiteral("VncAuth"),
									QStringLiteral("-PasswordFile"), m_directory.filePath(QStringLiteral("passwd")),
									QStringLiteral("-geometry"), QStringLiteral("%1x%2").arg(m_width).arg(m_height),
									QStringLiteral("-depth"), QStringLiteral("24")});
		if (m_process.waitForStarted(StartTimeout) == false)
		{
			return false;
		}

		QDeadlineTimer deadline(XvncStartTimeout);
		while (deadline.hasExpired() == false && m_process.state() == QProcess::Running)
		{
			if (isListening() && QFile::exists(socketPath(display)))
			{
				return true;
			}
			m_process.waitForFinished(10);
		}
		return false;
	}

	QTemporaryDir m_directory;
	QProcess m_process;
	QByteArray m_output;
	int m_firstDisplay;
	int m_width;
	int m_height;
	int m_display{0};
	int m_port{0};

};

}
