// The bodies of RfbTestSupport.h, compiled once for every test that includes it.
#include "RfbTestSupport.h"

namespace RfbTestSupport {

QString buildDirectory()
{
	// the test programs live in tests/ of the build directory
	return qEnvironmentVariable("TALVO_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

int firstEphemeralPort()
{
	constexpr int Default = 32768;
	QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
	if (range.open(QFile::ReadOnly) == false)
	{
		return Default;
	}
	bool valid = false;
	const auto first = range.readAll().simplified().split(' ').value(0).toInt(&valid);
	return valid ? first : Default;
}

int freePort()
{
	constexpr int LowestPort = 10000;
	const auto end = firstEphemeralPort();
	if (end <= LowestPort + PortAttempts)
	{
		return 0;
	}
	for (int attempt = 0; attempt < PortAttempts; ++attempt)
	{
		const auto port = quint16(QRandomGenerator::global()->bounded(LowestPort, end));
		QTcpServer ipv4;
		QTcpServer ipv6;
		if (ipv4.listen(QHostAddress::LocalHost, port) && ipv6.listen(QHostAddress::LocalHostIPv6, port))
		{
			return port;
		}
	}
	return 0;
}

QList<SocketEntry> socketTable(const QString& process)
{
	constexpr auto ListenState = "0A";
	constexpr auto EstablishedState = "01";
	QList<SocketEntry> entries;
	for (const auto& table : {QStringLiteral("tcp"), QStringLiteral("tcp6"), QStringLiteral("udp"), QStringLiteral("udp6")})
	{
		QFile file(QStringLiteral("/proc/%1/net/").arg(process) + table);
		if (file.open(QFile::ReadOnly) == false)
		{
			continue;
		}
		file.readLine();
		while (file.atEnd() == false)
		{
			const auto fields = file.readLine().simplified().split(' ');
			const auto local = fields.value(1).split(':');
			if (fields.size() < 10 || local.size() != 2)
			{
				continue;
			}
			// the tables hold addresses as 32-bit words in host order
			const auto hex = QByteArray::fromHex(local[0]);
			QByteArray bytes;
			for (int word = 0; word + 4 <= hex.size(); word += 4)
			{
				for (int i = 3; i >= 0; --i)
				{
					bytes.append(hex[word + i]);
				}
			}
			SocketEntry entry;
			entry.protocol = table.startsWith(QLatin1String("tcp")) ? QStringLiteral("tcp") : QStringLiteral("udp");
			if (bytes.size() == 4)
			{
				entry.address = QHostAddress(quint32(quint8(bytes[0]) << 24 | quint8(bytes[1]) << 16 |
													 quint8(bytes[2]) << 8 | quint8(bytes[3]))).toString();
			}
			else if (bytes.size() == 16)
			{
				entry.address = QHostAddress(reinterpret_cast<const quint8*>(bytes.constData())).toString();
			}
			entry.port = local[1].toInt(nullptr, 16);
			entry.listening = entry.protocol == QLatin1String("tcp") && fields[3] == ListenState;
			entry.established = entry.protocol == QLatin1String("tcp") && fields[3] == EstablishedState;
			entry.unread = fields[4].split(':').value(1).toLongLong(nullptr, 16);
			entry.inode = fields[9];
			entries.append(entry);
		}
	}
	return entries;
}

qint64 unreadBytesOnPort(int port)
{
	qint64 unread = 0;
	for (const auto& entry : socketTable())
	{
		if (entry.established && entry.port == port)
		{
			unread += entry.unread;
		}
	}
	return unread;
}

qint64 receivedBytesOnPort(int port)
{
	QProcess ss;
	ss.start(QStringLiteral("ss"), {QStringLiteral("-tinH"), QStringLiteral("state"), QStringLiteral("established"),
									QStringLiteral("( sport = :%1 )").arg(port)});
	if (ss.waitForFinished(StartTimeout) == false || ss.exitCode() != 0)
	{
		ss.kill();
		ss.waitForFinished(StopTimeout);
		return -1;
	}

	static const QRegularExpression counter(QStringLiteral("\\bbytes_received:(\\d+)"));
	qint64 received = 0;
	auto matches = counter.globalMatch(QString::fromLatin1(ss.readAllStandardOutput()));
	while (matches.hasNext())
	{
		received += matches.next().captured(1).toLongLong();
	}
	return received;
}

QStringList listeningAddresses(int port)
{
	QStringList addresses;
	for (const auto& entry : socketTable())
	{
		if (entry.listening && entry.port == port)
		{
			addresses.append(entry.address);
		}
	}
	addresses.sort();
	return addresses;
}

QSet<QByteArray> socketInodes(const QString& process)
{
	QSet<QByteArray> inodes;
	const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process));
	for (const auto& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
	{
		const auto target = QFile::symLinkTarget(descriptors.filePath(name));
		if (target.contains(QLatin1String("socket:[")))
		{
			inodes.insert(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
		}
	}
	return inodes;
}

QSet<QByteArray> listeningSockets(qint64 processId, int port)
{
	const auto inodes = socketInodes(QString::number(processId));
	QSet<QByteArray> listening;
	for (const auto& entry : socketTable(QString::number(processId)))
	{
		if (entry.listening && entry.port == port && inodes.contains(entry.inode))
		{
			listening.insert(entry.inode);
		}
	}
	return listening;
}

bool stillListening(const QSet<QByteArray>& sockets)
{
	for (const auto& entry : socketTable())
	{
		if (entry.listening && sockets.contains(entry.inode))
		{
			return true;
		}
	}
	return false;
}

QStringList ownServerSockets()
{
	const auto inodes = socketInodes(QStringLiteral("self"));

	QStringList sockets;
	for (const auto& entry : socketTable())
	{
		if ((entry.listening || entry.protocol == QLatin1String("udp")) && inodes.contains(entry.inode))
		{
			sockets.append(QStringLiteral("%1 %2 %3").arg(entry.protocol, entry.address).arg(entry.port));
		}
	}
	sockets.sort();
	return sockets;
}

qint64 residentKilobytes(qint64 pid)
{
	QFile status(QStringLiteral("/proc/%1/status").arg(pid));
	if (status.open(QFile::ReadOnly) == false)
	{
		return -1;
	}
	// the file tells no size: read until its end
	for (const auto& line : status.readAll().split('\n'))
	{
		if (line.startsWith("VmRSS:"))
		{
			return line.mid(6).simplified().split(' ').value(0).toLongLong();
		}
	}
	return -1;
}

QStringList loopbackAddresses()
{
	QTcpServer probe;
	if (probe.listen(QHostAddress::LocalHostIPv6, 0))
	{
		return {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
	}
	return {QStringLiteral("127.0.0.1")};
}

bool waitForListening(int port, int expectedAddresses)
{
	QDeadlineTimer deadline(StartTimeout);
	while (deadline.hasExpired() == false)
	{
		if (listeningAddresses(port).size() >= expectedAddresses)
		{
			return true;
		}
		QThread::msleep(10);
	}
	return false;
}

QString pythonProgram()
{
	const auto system = QStringLiteral("/usr/bin/python3");
	return QFile::exists(system) ? system : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

ClientResult runClient(const QString& host, int port, const QByteArray& password,
	const QStringList& arguments)
{
	ClientResult result;

	QTemporaryDir directory;
	QFile passwordFile(directory.filePath(QStringLiteral("password")));
	if (directory.isValid() == false || passwordFile.open(QFile::WriteOnly) == false ||
		passwordFile.write(password + '\n') < 0)
	{
		result.summary[QStringLiteral("error")] = QStringLiteral("could not write the password file");
		return result;
	}
	passwordFile.close();

	QProcess process;
	process.setProcessChannelMode(QProcess::SeparateChannels);
	process.start(pythonProgram(), QStringList{buildDirectory() + QStringLiteral("/tests/rfb_client.py"),
											   QStringLiteral("--host"), host,
											   QStringLiteral("--port"), QString::number(port),
											   QStringLiteral("--password-file"), passwordFile.fileName()}
											   + arguments);
	if (process.waitForFinished(ClientTimeout) == false)
	{
		process.kill();
		process.waitForFinished(StopTimeout);
		result.summary[QStringLiteral("error")] = QStringLiteral("the RFB client did not finish");
		return result;
	}

	const auto errors = process.readAllStandardError();
	if (errors.isEmpty() == false)
	{
		qWarning() << "RFB client:" << errors;
	}

	result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
	result.summary = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
	return result;
}

bool ClientRun::start(const QString& host, int port, const QByteArray& password, const QStringList& arguments)
{
	QFile passwordFile(m_directory.filePath(QStringLiteral("password")));
	if (m_directory.isValid() == false || passwordFile.open(QFile::WriteOnly) == false ||
		passwordFile.write(password + '\n') < 0)
	{
		return false;
	}
	passwordFile.close();

	m_process.setProcessChannelMode(QProcess::SeparateChannels);
	m_process.start(pythonProgram(), QStringList{buildDirectory() + QStringLiteral("/tests/rfb_client.py"),
												 QStringLiteral("--host"), host,
												 QStringLiteral("--port"), QString::number(port),
												 QStringLiteral("--password-file"), passwordFile.fileName()}
												 + arguments);
	return m_process.waitForStarted(StartTimeout);
}

ClientRun::~ClientRun()
{
	if (m_process.state() != QProcess::NotRunning)
	{
		m_process.kill();
		m_process.waitForFinished(StopTimeout);
	}
}

bool ClientRun::waitForReport(const QByteArray& line, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	for (;;)
	{
		m_errors.append(m_process.readAllStandardError());
		int end;
		while ((end = m_errors.indexOf('\n')) >= 0)
		{
			const auto report = m_errors.left(end).trimmed();
			m_errors.remove(0, end + 1);
			m_reports.append(report);
			if (report == line)
			{
				return true;
			}
		}
		if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
		{
			return false;
		}
		m_process.waitForFinished(int(qMax<qint64>(1, qMin<qint64>(20, deadline.remainingTime()))));
	}
}

ClientResult ClientRun::finish(int timeout)
{
	ClientResult result;
	if (m_process.state() != QProcess::NotRunning && m_process.waitForFinished(timeout) == false)
	{
		m_process.kill();
		m_process.waitForFinished(StopTimeout);
		result.summary[QStringLiteral("error")] = QStringLiteral("the RFB client did not finish");
		return result;
	}
	result.exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
	result.summary = QJsonDocument::fromJson(m_process.readAllStandardOutput()).object();
	return result;
}

}
