// The bodies of LdapTestServer.h, compiled once for every test that includes it.
#include "LdapTestServer.h"

namespace LdapTest {

QByteArray schoolLdif(const SchoolRooms& rooms)
{
	const auto entry = [](const QString& dn, const QStringList& lines) {
		return QStringLiteral("\ndn: %1\n%2\n").arg(dn, lines.join(QLatin1Char('\n')));
	};
	const auto ou = [](const QString& name) {
		return QStringList{QStringLiteral("objectClass: organizationalUnit"), QStringLiteral("ou: ") + name};
	};

	QString ldif = entry(QStringLiteral("ou=School,") + BaseDn, ou(QStringLiteral("School"))) +
				   entry(SchoolComputerTree + QLatin1Char(',') + BaseDn, ou(QStringLiteral("Machines"))) +
				   entry(QStringLiteral("ou=Rooms,ou=School,") + BaseDn, ou(QStringLiteral("Rooms")));
	for (const auto& [room, computers] : rooms)
	{
		ldif += entry(QStringLiteral("ou=%1,%2,%3").arg(room, SchoolComputerTree, BaseDn), ou(room));
		QStringList group{QStringLiteral("objectClass: groupOfNames"), QStringLiteral("cn: ") + room};
		for (const auto& computer : computers)
		{
			QStringList lines{QStringLiteral("objectClass: device"), QStringLiteral("objectClass: ipHost"),
							  QStringLiteral("cn: ") + computer.name, QStringLiteral("ipHostNumber: ") + computer.hostAddress};
			for (const auto& name : computer.otherHostNames)
			{
				lines.append(QStringLiteral("ipHostNumber: ") + name);
			}
			ldif += entry(schoolComputerDn(room, computer.name), lines);
			group.append(QStringLiteral("member: ") + schoolComputerDn(room, computer.name));
		}
		ldif += entry(QStringLiteral("cn=%1,ou=Rooms,ou=School,%2").arg(room, BaseDn), group);
	}
	return ldif.toUtf8();
}

QVariantMap schoolSettings(int port, bool containerStructure)
{
	QVariantMap settings{{QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1")},
						 {QStringLiteral("ServerPort"), port},
						 {QStringLiteral("BaseDN"), BaseDn},
						 {QStringLiteral("ComputerTree"), SchoolComputerTree},
						 {QStringLiteral("ComputersFilter"), QStringLiteral("(objectClass=device)")},
						 {QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("ipHostNumber")},
						 {QStringLiteral("RecursiveSearchOperations"), true}};
	if (containerStructure)
	{
		settings.insert({{QStringLiteral("ComputerLocationsByContainer"), true},
						 {QStringLiteral("MapContainerStructureToLocations"), true},
						 {QStringLiteral("LocationNameAttribute"), QStringLiteral("ou")},
						 {QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)")}});
	}
	else
	{
		settings.insert({{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms,ou=School")},
						 {QStringLiteral("GroupMemberAttribute"), QStringLiteral("member")}});
	}
	return settings;
}

ProcessResult runProgram(const QString& program, const QStringList& arguments)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(program, arguments);
	ProcessResult result;
	if (process.waitForFinished(CommandTimeout) == false)
	{
		process.kill();
		process.waitForFinished(CommandTimeout);
		result.output = process.readAll();
		return result;
	}
	result.finished = process.exitStatus() == QProcess::NormalExit;
	result.exitCode = process.exitCode();
	result.output = process.readAll();
	return result;
}

bool TestCertificates::create()
{
	if (m_directory.isValid() == false)
	{
		m_error = "no temporary directory";
		return false;
	}

	const auto path = m_directory.path();
	QFile extensions(path + QStringLiteral("/server.ext"));
	if (extensions.open(QFile::WriteOnly) == false ||
		extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
						 "basicConstraints=CA:FALSE\n"
						 "keyUsage=digitalSignature,keyEncipherment\n"
						 "extendedKeyUsage=serverAuth\n") < 0)
	{
		m_error = "could not write the certificate extensions";
		return false;
	}
	extensions.close();

	const auto days = QString::number(CertificateDays);
	return makeCa(QStringLiteral("ca"), QStringLiteral("Talvo Test CA")) &&
		   makeCa(QStringLiteral("other-ca"), QStringLiteral("Unrelated Test CA")) &&
		   openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
					QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), path + QStringLiteral("/server.csr"),
					QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) &&
		   openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path + QStringLiteral("/server.csr"),
					QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path + QStringLiteral("/ca.key"),
					QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), days,
					QStringLiteral("-extfile"), extensions.fileName(), QStringLiteral("-out"), certificateFile()});
}

bool TestCertificates::makeCa(const QString& name, const QString& commonName)
{
	const auto base = m_directory.path() + QLatin1Char('/') + name;
	return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
					QStringLiteral("-nodes"), QStringLiteral("-keyout"), base + QStringLiteral(".key"),
					QStringLiteral("-out"), base + QStringLiteral(".pem"), QStringLiteral("-days"),
					QString::number(CertificateDays), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
					QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
					QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

bool TestCertificates::openssl(const QStringList& arguments)
{
	const auto result = runProgram(opensslProgram(), arguments);
	if (result.finished == false || result.exitCode != 0)
	{
		m_error = "openssl " + arguments.join(QLatin1Char(' ')).toUtf8() + " failed: " + result.output;
		return false;
	}
	return true;
}

bool Slapd::start()
{
	if (m_directory.isValid() == false || writeConfiguration() == false || loadDirectory() == false)
	{
		return false;
	}

	for (int attempt = 0; attempt < PortAttempts; ++attempt)
	{
		m_port = RfbTestSupport::freePort();
		m_sslPort = RfbTestSupport::freePort();
		if (m_port == 0 || m_sslPort == 0 || m_port == m_sslPort)
		{
			continue;
		}

		if (launch())
		{
			return true;
		}
		// a port taken in the meantime makes slapd give up: try others
		if (m_error.contains("Address already in use") == false)
		{
			return false;
		}
	}
	return false;
}

bool Slapd::restart()
{
	stop();
	return launch();
}

bool Slapd::modify(const QByteArray& ldif)
{
	const auto changesFile = m_directory.path() + QStringLiteral("/changes.ldif");
	const auto passwordFile = m_directory.path() + QStringLiteral("/rootpw");
	QFile changes(changesFile);
	QFile password(passwordFile);
	if (changes.open(QFile::WriteOnly | QFile::Truncate) == false || changes.write(ldif) < 0 ||
		password.open(QFile::WriteOnly | QFile::Truncate) == false || password.write(RootPassword.toUtf8()) < 0)
	{
		m_error = "could not write the changes";
		return false;
	}
	changes.close();
	password.close();

	const auto result = runProgram(ldapmodifyProgram(), {QStringLiteral("-x"), QStringLiteral("-H"), url(),
														 QStringLiteral("-D"), RootDn, QStringLiteral("-y"), passwordFile,
														 QStringLiteral("-f"), changesFile});
	if (result.finished == false || result.exitCode != 0)
	{
		m_error = "ldapmodify failed: " + result.output;
		return false;
	}
	return true;
}

void Slapd::stop()
{
	if (m_process && m_process->state() != QProcess::NotRunning)
	{
		m_process->terminate();
		if (m_process->waitForFinished(StopTimeout) == false)
		{
			m_process->kill();
			m_process->waitForFinished(StopTimeout);
		}
	}
}

QByteArray Slapd::log() const
{
	QFile file(logFile());
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

bool Slapd::waitForLog(const QByteArray& text, int timeout) const
{
	const QDeadlineTimer deadline(timeout);
	while (log().contains(text) == false)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QThread::msleep(PollInterval);
	}
	return true;
}

bool Slapd::launch()
{
	QFile::remove(logFile());
	m_process = std::make_unique<QProcess>();
	m_process->setStandardOutputFile(logFile());
	m_process->setStandardErrorFile(logFile(), QIODevice::Append);
	m_process->start(slapdProgram(), {QStringLiteral("-d"), QStringLiteral("stats"),
									  QStringLiteral("-f"), configurationFile(),
									  QStringLiteral("-h"), QStringLiteral("%1 ldaps://127.0.0.1:%2/").arg(url()).arg(m_sslPort)});
	if (m_process->waitForStarted(StartTimeout) == false)
	{
		m_error = "slapd did not start: " + m_process->errorString().toUtf8();
		return false;
	}

	// slapd says it is starting before its listener threads call listen(): a client that
	// connects in between is refused
	const auto listening = [this]() {
		return log().contains("slapd starting") && RfbTestSupport::listensOn(m_process->processId(), m_port) &&
			   RfbTestSupport::listensOn(m_process->processId(), m_sslPort);
	};
	const QDeadlineTimer deadline(StartTimeout);
	while (deadline.hasExpired() == false && m_process->state() == QProcess::Running && listening() == false)
	{
		m_process->waitForFinished(PollInterval);
	}

	if (m_process->state() == QProcess::Running && listening())
	{
		return true;
	}

	m_error = "slapd did not come up: " + log();
	stop();
	return false;
}

bool Slapd::writeConfiguration()
{
	const auto path = m_directory.path();
	if (QDir().mkpath(path + QStringLiteral("/db")) == false)
	{
		m_error = "could not create the database directory";
		return false;
	}

	QStringList lines;
	for (const auto* schema : {"core", "cosine", "inetorgperson", "nis"})
	{
		lines.append(QStringLiteral("include %1/%2.schema").arg(SchemaDirectory, QLatin1String(schema)));
	}
	lines += QStringList{
		QStringLiteral("modulepath %1").arg(ModuleDirectory),
		QStringLiteral("moduleload back_mdb"),
		QStringLiteral("pidfile %1/slapd.pid").arg(path),
		QStringLiteral("argsfile %1/slapd.args").arg(path),
		QStringLiteral("idletimeout %1").arg(m_options.idleTimeout),
		QStringLiteral("TLSCACertificateFile %1").arg(m_certificates.caFile()),
		QStringLiteral("TLSCertificateFile %1").arg(m_certificates.certificateFile()),
		QStringLiteral("TLSCertificateKeyFile %1").arg(m_certificates.keyFile()),
	};
	if (m_options.sizeLimit > 0)
	{
		lines.append(QStringLiteral("sizelimit %1").arg(m_options.sizeLimit));
	}
	lines += QStringList{
		QStringLiteral("database mdb"),
		QStringLiteral("maxsize 10485760"),
		QStringLiteral("suffix \"%1\"").arg(BaseDn),
		QStringLiteral("rootdn \"%1\"").arg(RootDn),
		QStringLiteral("rootpw %1").arg(RootPassword),
		QStringLiteral("directory %1/db").arg(path),
	};
	if (m_options.extraDatabases)
	{
		for (const auto& [suffix, directory] : extraDatabases())
		{
			if (QDir().mkpath(path + QLatin1Char('/') + directory) == false)
			{
				m_error = "could not create a database directory";
				return false;
			}
			lines += QStringList{
				QStringLiteral("database mdb"),
				QStringLiteral("maxsize 10485760"),
				QStringLiteral("suffix \"%1\"").arg(suffix),
				QStringLiteral("rootdn \"cn=admin,%1\"").arg(suffix),
				QStringLiteral("directory %1/%2").arg(path, directory),
			};
		}
	}

	QFile file(configurationFile());
	if (file.open(QFile::WriteOnly) == false || file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') < 0)
	{
		m_error = "could not write slapd.conf";
		return false;
	}
	return true;
}

bool Slapd::loadDirectory()
{
	QList<std::pair<QString, QByteArray>> databases{{BaseDn, DirectoryLdif + m_extraEntries}};
	if (m_options.extraDatabases)
	{
		databases += {{SecondBaseDn, SecondDirectoryLdif}, {ThirdBaseDn, ThirdDirectoryLdif}};
	}

	for (int index = 0; index < databases.size(); ++index)
	{
		const auto& [suffix, ldif] = databases.at(index);
		const auto ldifFile = m_directory.path() + QStringLiteral("/directory%1.ldif").arg(index);
		QFile file(ldifFile);
		if (file.open(QFile::WriteOnly) == false || file.write(ldif) < 0)
		{
			m_error = "could not write the LDIF";
			return false;
		}
		file.close();

		const auto result = runProgram(slapaddProgram(), {QStringLiteral("-f"), configurationFile(), QStringLiteral("-b"),
														  suffix, QStringLiteral("-l"), ldifFile});
		if (result.finished == false || result.exitCode != 0)
		{
			m_error = "slapadd failed: " + result.output;
			return false;
		}
	}
	return true;
}

ClosedPort::ClosedPort()
{
	m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
		::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
	{
		return;
	}
	m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
	if (m_socket >= 0)
	{
		::close(m_socket);
	}
}

GarbageServer::GarbageServer()
{
	m_thread.start();
	m_server.moveToThread(&m_thread);
	QMetaObject::invokeMethod(&m_server, [this]() {
		QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
			while (auto* socket = m_server.nextPendingConnection())
			{
				socket->write("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
				socket->disconnectFromHost();
				QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
			}
		});
		m_listening = m_server.listen(QHostAddress::LocalHost, 0);
		m_port = m_server.serverPort();
	}, Qt::BlockingQueuedConnection);
}

GarbageServer::~GarbageServer()
{
	QMetaObject::invokeMethod(&m_server, [this]() { m_server.close(); }, Qt::BlockingQueuedConnection);
	m_thread.quit();
	m_thread.wait();
}

}
