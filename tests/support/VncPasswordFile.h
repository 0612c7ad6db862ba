// A VNC password file as x11vnc, Xvnc and vncviewer read it, written by TigerVNC's vncpasswd.
#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace VncPasswordFile {

constexpr int Timeout = 10000;

inline bool write(const QString& path, const QByteArray& password)
{
	QProcess vncpasswd;
	vncpasswd.start(QStandardPaths::findExecutable(QStringLiteral("vncpasswd")), {QStringLiteral("-f")});
	if (vncpasswd.waitForStarted(Timeout) == false)
	{
		return false;
	}
	vncpasswd.write(password + '\n');
	vncpasswd.closeWriteChannel();
	if (vncpasswd.waitForFinished(Timeout) == false || vncpasswd.exitCode() != 0)
	{
		vncpasswd.kill();
		vncpasswd.waitForFinished(Timeout);
		return false;
	}

	QFile file(path);
	return file.open(QFile::WriteOnly | QFile::Truncate) &&
		   file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
		   file.write(vncpasswd.readAllStandardOutput()) > 0;
}

}
