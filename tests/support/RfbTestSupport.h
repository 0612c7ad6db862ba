// Helpers of the VNC server tests: free ports, the kernel's socket tables and the standard-library RFB client.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

namespace RfbTestSupport {


constexpr int StartTimeout = 5000;
constexpr int StopTimeout = 2000;
constexpr int ClientTimeout = 30000;
constexpr int PortAttempts = 50;

QString buildDirectory();

// The first port the kernel hands out to outgoing connections and to listeners on port 0.
int firstEphemeralPort();

// A port that is free on both loopback addresses right now. It lies below the ephemeral range: there the
// outgoing connections of tests running beside this one could take it before its server listens.
int freePort();

struct SocketEntry
{
	QString protocol;
	QString address;
	int port{0};
	bool listening{false};
	bool established{false};
	// bytes received that the socket's owner has not read yet
	qint64 unread{0};
	QByteArray inode;
};

// The sockets of the kernel's TCP and UDP tables.
// The socket tables of the process's network namespace (a process in another namespace sees others).
QList<SocketEntry> socketTable(const QString& process = QStringLiteral("self"));

// The bytes waiting unread in the connected TCP sockets of this namespace whose own port is the port:
// what the server on that port has not read of its clients yet.
qint64 unreadBytesOnPort(int port);

// The bytes that the connected TCP sockets of this namespace whose own port is the port received in all,
// read or not: the kernel's counters, as ss shows them.
qint64 receivedBytesOnPort(int port);

// The addresses with a listening TCP socket on the port.
QStringList listeningAddresses(int port);

// The inodes of the sockets a process holds ("self" for this one).
QSet<QByteArray> socketInodes(const QString& process);

// The inodes of the sockets with which that process listens on the TCP port.
QSet<QByteArray> listeningSockets(qint64 processId, int port);

// Whether that process listens on the TCP port: a port merely found free may also be taken by another.
inline bool listensOn(qint64 processId, int port)
{
	return listeningSockets(processId, port).isEmpty() == false;
}

// Whether any process still listens with one of these sockets.
bool stillListening(const QSet<QByteArray>& sockets);

// The listening TCP and the UDP sockets this process holds, as "protocol address port".
QStringList ownServerSockets();

// The process's resident memory in KiB, -1 when it cannot be read.
qint64 residentKilobytes(qint64 pid);

QStringList loopbackAddresses();

bool waitForListening(int port, int expectedAddresses);

struct ClientResult
{
	int exitCode{-1};
	QJsonObject summary;
};

QString pythonProgram();

// Runs the RFB client script against the port with the password and further arguments.
ClientResult runClient(const QString& host, int port, const QByteArray& password,
					   const QStringList& arguments = {});

// The RFB client script running beside the test, for tests that act while it reads: it reports on
// standard error what it has seen.
class ClientRun
{
public:
	bool start(const QString& host, int port, const QByteArray& password, const QStringList& arguments);

	~ClientRun();

	// Waits for a line on the client's standard error.
	bool waitForReport(const QByteArray& line, int timeout = ClientTimeout);

	// Lets a client started with "--hold-after-init" go on.
	bool release()
	{
		return m_process.write("\n") == 1 && m_process.waitForBytesWritten(StartTimeout);
	}

	ClientResult finish(int timeout = ClientTimeout);

	const QByteArrayList& reports() const
	{
		return m_reports;
	}

private:
	QTemporaryDir m_directory;
	QProcess m_process;
	QByteArray m_errors;
	QByteArrayList m_reports;

};

inline QByteArray describe(const ClientResult& result)
{
	return QByteArray::number(result.exitCode) + ' ' + QJsonDocument(result.summary).toJson(QJsonDocument::Compact);
}

enum ClientExit {
	ClientSucceeded = 0,
	ClientFailed = 1,
	ClientAuthenticationFailed = 2,
	ClientClosed = 3,
	ClientTimedOut = 4
};

}
