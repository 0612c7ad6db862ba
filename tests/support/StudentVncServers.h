// The VNC servers a student's computer may run apart from talvo, each serving a real X display with VNC
// authentication: x11vnc on a display of the test's own, or TigerVNC's Xvnc, which is the display itself.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "RfbTestSupport.h"
#include "VncPasswordFile.h"
#include "VirtualDisplay.h"

namespace StudentVncServers {

constexpr int ServerStartTimeout = 20000;
constexpr int ProcessTimeout = 10000;
constexpr int PollInterval = 20;

enum class Kind
{
	X11Vnc,
	Xvnc,
};

inline QString kindName(Kind kind)
{
	return kind == Kind::X11Vnc ? QStringLiteral("x11vnc") : QStringLiteral("Xvnc");
}

// What is missing to run the kind of server, empty when everything is there.
inline QString missingPrograms(Kind kind)
{
	const QStringList programs = kind == Kind::X11Vnc ? QStringList{QStringLiteral("Xvfb"), QStringLiteral("x11vnc")}
													  : QStringList{QStringLiteral("Xvnc")};
	QStringList missing;
	for (const auto& program : programs + QStringList{QStringLiteral("vncpasswd")})
	{
		if (QStandardPaths::findExecutable(program).isEmpty())
		{
			missing.append(program);
		}
	}
	return missing.join(QLatin1Char(' '));
}

// One student's screen: an X display and the VNC server that serves it on 127.0.0.1. x11vnc may run
// through a launcher, such as "ip netns exec NAME" for the 127.0.0.1 of a student's network namespace;
// it then reaches the display through the display's socket file.
class StudentScreen
{
public:
	StudentScreen(Kind kind, QSize size, const QByteArray& password, const QStringList& launcher = {}) :
		m_kind(kind),
		m_launcher(launcher)
	{
		const auto passwordFile = m_directory.filePath(QStringLiteral("passwd"));
		if (m_directory.isValid() == false || VncPasswordFile::write(passwordFile, password) == false)
		{
			m_error = QStringLiteral("could not write the VNC password file");
			return;
		}
		if (kind == Kind::Xvnc && launcher.isEmpty() == false)
		{
			m_error = QStringLiteral("Xvnc is the display itself and runs without a launcher");
			return;
		}

		for (int attempt = 0; attempt < RfbTestSupport::PortAttempts && m_port == 0; ++attempt)
		{
			const auto port = RfbTestSupport::freePort();
			if (kind == Kind::Xvnc)
			{
				m_display = std::make_unique<VirtualDisplay>(VirtualDisplay::Server{
					QStringLiteral("Xvnc"),
					{QStringLiteral("-geometry"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
					 QStringLiteral("-depth"), QStringLiteral("24"), QStringLiteral("-rfbport"), QString::number(port),
					 QStringLiteral("-localhost"), QStringLiteral("-SecurityTypes"), QStringLiteral("VncAuth"),
					 QStringLiteral("-PasswordFile"), passwordFile}});
			}
			else
			{
				m_display = std::make_unique<VirtualDisplay>(VirtualDisplay::Server{
					QStringLiteral("Xvfb"),
					{QStringLiteral("-screen"), QStringLiteral("0"),
					 QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())}});
			}
			if (m_display->isValid() == false)
			{
				m_error = m_display->error();
				return;
			}
			if (launcher.isEmpty() == false && QFile::exists(socketFile()) == false)
			{
				m_error = QStringLiteral("the display has no socket file %1 to reach it from elsewhere").arg(socketFile());
				return;
			}
			if ((kind == Kind::Xvnc || startX11Vnc(port, passwordFile)) && waitForListening(port))
			{
				m_port = port;
			}
			else
			{
				stopX11Vnc();
			}
		}
		if (m_port == 0)
		{
			m_error = QStringLiteral("%1 did not listen: %2").arg(kindName(kind), QString::fromLocal8Bit(output()));
		}
	}

	~StudentScreen()
	{
		stopX11Vnc();
	}

	StudentScreen(const StudentScreen&) = delete;
	StudentScreen& operator=(const StudentScreen&) = delete;

	bool isValid() const
	{
		return m_error.isEmpty();
	}

	const QString& error() const
	{
		return m_error;
	}

	Kind kind() const
	{
		return m_kind;
	}

	// The student's X display, to read back what the VNC server did there and to act on it.
	VirtualDisplay& display()
	{
		return *m_display;
	}

	int port() const
	{
		return m_port;
	}

	// The VNC server's process: x11vnc's, or for Xvnc the display's own.
	qint64 serverProcessId() const
	{
		return m_kind == Kind::X11Vnc ? m_x11vnc.processId() : m_display->processId();
	}

	// What the VNC server has not read yet of its clients; seen in this network namespace, so for a server
	// started without a launcher.
	qint64 unreadBytes() const
	{
		return RfbTestSupport::unreadBytesOnPort(m_port);
	}

	QByteArray output()
	{
		return m_x11vnc.readAll();
	}

private:
	QString socketFile() const
	{
		return QStringLiteral("/tmp/.X11-unix/X") + m_display->name().mid(1);
	}

	bool startX11Vnc(int port, const QString& passwordFile)
	{
		const QStringList arguments{QStringLiteral("-display"), m_display->name(), QStringLiteral("-rfbport"),
									QString::number(port), QStringLiteral("-localhost"), QStringLiteral("-noipv6"),
									QStringLiteral("-rfbauth"), passwordFile, QStringLiteral("-forever"),
									QStringLiteral("-shared"), QStringLiteral("-norc"), QStringLiteral("-quiet")};
		const auto program = QStandardPaths::findExecutable(QStringLiteral("x11vnc"));
		m_x11vnc.setProcessChannelMode(QProcess::MergedChannels);
		if (m_launcher.isEmpty())
		{
			m_x11vnc.start(program, arguments);
		}
		else
		{
			// the launcher runs x11vnc in its own process, so the process is x11vnc's
			m_x11vnc.start(m_launcher.first(), m_launcher.mid(1) + QStringList{program} + arguments);
		}
		return m_x11vnc.waitForStarted(ProcessTimeout);
	}

	void stopX11Vnc()
	{
		if (m_x11vnc.state() == QProcess::NotRunning)
		{
			return;
		}
		m_x11vnc.terminate();
		if (m_x11vnc.waitForFinished(ProcessTimeout) == false)
		{
			m_x11vnc.kill();
			m_x11vnc.waitForFinished(ProcessTimeout);
		}
	}

	bool waitForListening(int port)
	{
		const QDeadlineTimer deadline(ServerStartTimeout);
		while (deadline.hasExpired() == false)
		{
			// x11vnc may listen in another network namespace, which its process shows
			if (m_kind == Kind::X11Vnc ? RfbTestSupport::listensOn(m_x11vnc.processId(), port)
									   : RfbTestSupport::listeningAddresses(port).contains(QStringLiteral("127.0.0.1")))
			{
				return true;
			}
			if (m_kind == Kind::X11Vnc && m_x11vnc.state() == QProcess::NotRunning)
			{
				return false;
			}
			QThread::msleep(PollInterval);
		}
		return false;
	}

	Kind m_kind;
	QStringList m_launcher;
	QTemporaryDir m_directory;
	std::unique_ptr<VirtualDisplay> m_display;
	QProcess m_x11vnc;
	QString m_error;
	int m_port{0};

};

}
