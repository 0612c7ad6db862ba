#include <csignal>

#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include "LinuxInputDeviceFunctions.h"
#include "LinuxKeyboardShortcutTrapper.h"
#include "LinuxLogindSessions.h"
#include "TalvoCore.h"

namespace {

const auto HelperName = QStringLiteral("input-freeze-helper");
const auto RuntimeDirectory = QStringLiteral("/run/talvo");
const auto SocketName = QStringLiteral("input-freeze.sock");
// lets the tests use a directory of their own; the helper reads the same variable
const auto RuntimeDirectoryVariable = "TALVO_INPUT_FREEZE_RUNTIME_DIR";

}


LinuxInputDeviceFunctions::LinuxInputDeviceFunctions(const QString& helperProgram, HelperClient helperClient) :
	m_helperProgram(helperProgram),
	m_helperClient(helperClient)
{
}



LinuxInputDeviceFunctions::~LinuxInputDeviceFunctions()
{
	// the helper releases every device when it ends
	stopHelper();
}



void LinuxInputDeviceFunctions::unblockInput()
{
	if (isHelperClient() == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "input is blocked and released by talvo-server only, nothing to release here";
		}
		return;
	}

	if (m_blocked == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "input is not blocked";
		}
		return;
	}

	const auto reply = sendRequest("unblock\n");
	if (reply == Reply::None && isHelperRunning() == false)
	{
		// the kernel released the grabs when the helper ended
		qWarning() << "input-freeze-helper has ended, input is no longer blocked";
		m_helperProcessId = -1;
		m_blocked = false;
		return;
	}

	if (reply != Reply::Ok)
	{
		qCritical() << "input-freeze-helper did not release the input devices";
		return;
	}

	m_blocked = false;
}



void LinuxInputDeviceFunctions::blockInput()
{
	if (isHelperClient() == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "input is blocked by talvo-server only, not blocking here";
		}
		return;
	}

	if (m_blocked)
	{
		return;
	}

	// another session's server must not freeze the devices of the user at the seat
	if (m_helperClient == HelperClient::ServerOnly && ownsLocalSeat() == false)
	{
		qCritical() << "not blocking input: session" << LinuxLogindSessions::servedSession()
					<< "is not the active session of" << LinuxLogindSessions::consoleSeat();
		return;
	}

	auto reply = sendRequest("block\n");

	// no helper, or one that serves another process: only root can start one for this process
	if (reply == Reply::None)
	{
		if (::geteuid() != 0)
		{
			qCritical() << "cannot block input: input-freeze-helper does not serve this process and only root may start it";
			return;
		}
		if (startHelper())
		{
			reply = sendRequest("block\n");
		}
	}

	switch (reply)
	{
	case Reply::Ok:
		m_blocked = true;
		break;
	case Reply::Error:
		qCritical() << "input-freeze-helper could not grab any input device";
		break;
	case Reply::None:
		qCritical() << "cannot block input: no answer from input-freeze-helper at" << helperSocketPath();
		break;
	}
}



KeyboardShortcutTrapper* LinuxInputDeviceFunctions::newKeyboardShortcutTrapper(QObject* parent)
{
	return new LinuxKeyboardShortcutTrapper(parent);
}



QString LinuxInputDeviceFunctions::helperSocketPath()
{
	auto directory = qEnvironmentVariable(RuntimeDirectoryVariable);
	if (directory.startsWith(QLatin1Char('/')) == false)
	{
		directory = RuntimeDirectory;
	}

	return directory + QLatin1Char('/') + SocketName;
}



bool LinuxInputDeviceFunctions::ownsLocalSeat()
{
	if (LinuxLogindSessions::sessions().has_value() == false)
	{
		return TalvoCore::sessionId() == 0;
	}

	const auto served = LinuxLogindSessions::servedSession();
	return served.isEmpty() == false && served == LinuxLogindSessions::activeSessionOfSeat(LinuxLogindSessions::consoleSeat());
}



bool LinuxInputDeviceFunctions::isHelperClient() const
{
	if (m_helperClient == HelperClient::ThisProcess)
	{
		return true;
	}

	return TalvoCore::instance() != nullptr && TalvoCore::component() == TalvoCore::Component::Server &&
		   ::geteuid() == 0;
}



LinuxInputDeviceFunctions::Reply LinuxInputDeviceFunctions::sendRequest(const QByteArray& request)
{
	QLocalSocket socket;
	socket.connectToServer(helperSocketPath());
	if (socket.waitForConnected(HelperReplyTimeout) == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "could not connect to input-freeze-helper:" << socket.errorString();
		}
		return Reply::None;
	}

	socket.write(request);
	if (socket.waitForBytesWritten(HelperReplyTimeout) == false)
	{
		return Reply::None;
	}

	// the helper answers with one short line and closes the connection
	static constexpr qint64 MaxReplySize = 16;
	QByteArray reply;
	const QDeadlineTimer deadline(HelperReplyTimeout);
	while (reply.endsWith('\n') == false && reply.size() < MaxReplySize && deadline.hasExpired() == false)
	{
		if (socket.bytesAvailable() == 0 &&
			(socket.state() != QLocalSocket::ConnectedState ||
			 socket.waitForReadyRead(int(qMax(qint64(1), deadline.remainingTime()))) == false))
		{
			break;
		}
		reply += socket.read(MaxReplySize - reply.size());
	}

	if (reply == "ok\n")
	{
		return Reply::Ok;
	}
	if (reply == "err\n")
	{
		return Reply::Error;
	}

	return Reply::None;
}



bool LinuxInputDeviceFunctions::startHelper()
{
	stopHelper();

	const auto program = helperProgram();
	qint64 processId = -1;
	if (QProcess::startDetached(program, {QString::number(QCoreApplication::applicationPid())}, {}, &processId) == false)
	{
		qCritical() << "could not start" << program;
		return false;
	}

	m_helperProcessId = processId;

	// The new helper is ready once it answers this process; until it has replaced the socket, a
	// helper serving another process may still sit there and not answer. Releasing is harmless, as
	// a new helper holds nothing yet. It ends at once when it cannot serve.
	const QDeadlineTimer deadline(HelperStartTimeout);
	while (deadline.hasExpired() == false)
	{
		if (sendRequest("unblock\n") == Reply::Ok)
		{
			return true;
		}

		if (isHelperRunning() == false)
		{
			qCritical() << program << "ended right after its start";
			m_helperProcessId = -1;
			return false;
		}

		QThread::msleep(HelperStartPollInterval);
	}

	qCritical() << program << "did not open its socket within" << HelperStartTimeout << "ms";
	stopHelper();
	return false;
}



void LinuxInputDeviceFunctions::stopHelper()
{
	if (isHelperRunning())
	{
		::kill(pid_t(m_helperProcessId), SIGTERM);
	}

	m_helperProcessId = -1;
}



bool LinuxInputDeviceFunctions::isHelperRunning() const
{
	if (m_helperProcessId <= 0)
	{
		return false;
	}

	// a helper that has ended may have left its process id to another program
	QFile command(QStringLiteral("/proc/%1/comm").arg(m_helperProcessId));
	static constexpr qint64 MaxCommandLength = 64;
	const auto name = command.open(QFile::ReadOnly) ? QString::fromUtf8(command.read(MaxCommandLength).trimmed()) : QString();

	if (name.isEmpty() || HelperName.startsWith(name) == false)
	{
		return false;
	}

	// a helper that ended at once stays a zombie until whoever adopted it reaps it
	QFile status(QStringLiteral("/proc/%1/stat").arg(m_helperProcessId));
	static constexpr qint64 MaxStatusLength = 512;
	const auto fields = status.open(QFile::ReadOnly) ? status.read(MaxStatusLength) : QByteArray();
	const auto commandEnd = fields.lastIndexOf(')');
	return commandEnd >= 0 && fields.mid(commandEnd + 2, 1) != "Z";
}



QString LinuxInputDeviceFunctions::helperProgram() const
{
	if (m_helperProgram.isEmpty() == false)
	{
		return m_helperProgram;
	}

	return QCoreApplication::applicationDirPath() + QLatin1Char('/') + HelperName;
}
