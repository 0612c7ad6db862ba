// Fixtures of the LDAP tests: certificates made for the run, a real slapd on free 127.0.0.1 ports with the
// test directory (changed while it runs through ldapmodify), and broken servers (one that never answers, one
// that sends bytes that are no LDAP).
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RfbTestSupport.h"

namespace LdapTest {

constexpr int CommandTimeout = 30000;
constexpr int StartTimeout = 15000;
constexpr int StopTimeout = 10000;
constexpr int PortAttempts = 10;
constexpr int PollInterval = 20;
constexpr int CertificateDays = 2;
constexpr int DefaultIdleTimeout = 2;

const QString BaseDn = QStringLiteral("dc=talvo,dc=test");
const QString RootDn = QStringLiteral("cn=admin,dc=talvo,dc=test");
const QString RootPassword = QStringLiteral("Adm1n-Secr3t");
const QString SchemaDirectory = QStringLiteral("/etc/ldap/schema");
const QString ModuleDirectory = QStringLiteral("/usr/lib/ldap");

// The directory: users (names with *()\), groupOfNames and posixGroup groups (one nested), computers in
// OUs, computer groups as rooms, and a referral between the users.
const QByteArray DirectoryLdif = R"(dn: dc=talvo,dc=test
objectClass: dcObject
objectClass: organization
dc: talvo
o: Talvo Test School

dn: ou=People,dc=talvo,dc=test
objectClass: organizationalUnit
ou: People

dn: uid=alice,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: alice
cn: Alice Archer
sn: Archer
ou: teachers

dn: ou=Elsewhere,ou=People,dc=talvo,dc=test
objectClass: referral
objectClass: extensibleObject
ou: Elsewhere
ref: ldap://127.0.0.1:9/ou=People,dc=elsewhere,dc=test

dn: uid=anna,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: anna
cn: Anna Adler
sn: Adler
ou: teachers
ou: staff

dn: uid=bob,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: bob
cn: Bob Baker
sn: Baker

dn: uid=carol,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: carol
cn: Carol Cook
sn: Cook

dn: uid=x*()\5Cy,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: x*()\y
cn: Xavier Special
sn: Special

dn: ou=Former,ou=People,dc=talvo,dc=test
objectClass: organizationalUnit
ou: Former

dn: uid=dave,ou=Former,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: dave
cn: Dave Dunn
sn: Dunn

dn: ou=Groups,dc=talvo,dc=test
objectClass: organizationalUnit
ou: Groups

dn: cn=teachers,ou=Groups,dc=talvo,dc=test
objectClass: groupOfNames
cn: teachers
member: uid=alice,ou=People,dc=talvo,dc=test
member: uid=bob,ou=People,dc=talvo,dc=test

dn: cn=students,ou=Groups,dc=talvo,dc=test
objectClass: groupOfNames
cn: students
member: uid=carol,ou=People,dc=talvo,dc=test
member: uid=x*()\5Cy,ou=People,dc=talvo,dc=test

dn: cn=all-staff,ou=Groups,dc=talvo,dc=test
objectClass: groupOfNames
cn: all-staff
member: cn=teachers,ou=Groups,dc=talvo,dc=test

dn: cn=staff,ou=Groups,dc=talvo,dc=test
objectClass: posixGroup
cn: staff
gidNumber: 5000
memberUid: alice
memberUid: anna

dn: ou=Computers,dc=talvo,dc=test
objectClass: organizationalUnit
ou: Computers

dn: ou=Lab1,ou=Computers,dc=talvo,dc=test
objectClass: organizationalUnit
ou: Lab1

dn: cn=pc1,ou=Lab1,ou=Computers,dc=talvo,dc=test
objectClass: device
objectClass: ipHost
objectClass: ieee802Device
cn: pc1
ipHostNumber: 192.0.2.1
macAddress: 00:11:22:33:44:01
l: Room 101

dn: cn=pc2,ou=Lab1,ou=Computers,dc=talvo,dc=test
objectClass: device
objectClass: ipHost
objectClass: ieee802Device
cn: pc2
ipHostNumber: 192.0.2.2
macAddress: 00:11:22:33:44:02
l: Room 101

dn: ou=Lab2,ou=Computers,dc=talvo,dc=test
objectClass: organizationalUnit
ou: Lab2

dn: cn=pc3,ou=Lab2,ou=Computers,dc=talvo,dc=test
objectClass: device
objectClass: ipHost
objectClass: ieee802Device
cn: pc3
ipHostNumber: 192.0.2.3
macAddress: 00:11:22:33:44:03
l: Room 102

dn: ou=Rooms,dc=talvo,dc=test
objectClass: organizationalUnit
ou: Rooms

dn: cn=Room 101,ou=Rooms,dc=talvo,dc=test
objectClass: groupOfNames
cn: Room 101
member: cn=pc1,ou=Lab1,ou=Computers,dc=talvo,dc=test
member: cn=pc2,ou=Lab1,ou=Computers,dc=talvo,dc=test

dn: cn=Room 102,ou=Rooms,dc=talvo,dc=test
objectClass: groupOfNames
cn: Room 102
member: cn=pc3,ou=Lab2,ou=Computers,dc=talvo,dc=test
)";

// Two more naming contexts, for the directory browser: one whose name a regular expression made of the other
// (o=x.y) would match, and the page's test users, among them one whose DN holds a percent sign.
const QString SecondBaseDn = QStringLiteral("o=x.y");
const QString ThirdBaseDn = QStringLiteral("ou=a,o=xzy");

const QByteArray SecondDirectoryLdif = R"(dn: o=x.y
objectClass: organization
o: x.y

dn: ou=People,o=x.y
objectClass: organizationalUnit
ou: People

dn: uid=teacher1,ou=People,o=x.y
objectClass: inetOrgPerson
uid: teacher1
cn: Teacher One
sn: One

dn: uid=student1,ou=People,o=x.y
objectClass: inetOrgPerson
uid: student1
cn: Student One
sn: One

dn: uid=student2,ou=People,o=x.y
objectClass: inetOrgPerson
uid: student2
cn: Student Two
sn: Two

dn: uid=grade%1%2,ou=People,o=x.y
objectClass: inetOrgPerson
uid: grade%1%2
cn: Grade Percent
sn: Percent
)";

const QByteArray ThirdDirectoryLdif = R"(dn: ou=a,o=xzy
objectClass: organizationalUnit
ou: a

dn: cn=pc9,ou=a,o=xzy
objectClass: device
cn: pc9
)";

// A teacher and a student of the classroom tests, added to the directory with Slapd::addEntries,
// and their memberships in the groups teachers and students, applied with Slapd::modify once slapd runs.
const QByteArray ClassroomUsersLdif = R"(
dn: uid=teacher1,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: teacher1
cn: Teacher One
sn: One

dn: uid=student1,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: student1
cn: Student One
sn: One
)";

const QByteArray ClassroomMembershipsLdif = R"(dn: cn=teachers,ou=Groups,dc=talvo,dc=test
changetype: modify
add: member
member: uid=teacher1,ou=People,dc=talvo,dc=test

dn: cn=students,ou=Groups,dc=talvo,dc=test
changetype: modify
add: member
member: uid=student1,ou=People,dc=talvo,dc=test
)";

// A school for the console's tests, added with Slapd::addEntries: one container per room below
// ou=Machines,ou=School holding the room's computers (name and host address each), and each room also as
// a computer group below ou=Rooms,ou=School, so that both the flat and the container shape list the rooms.
struct SchoolComputer
{
	QString name;
	QString hostAddress;
	// more values of the host attribute: host look-ups find the computer by them too
	QStringList otherHostNames{};
};
using SchoolRooms = QList<std::pair<QString, QList<SchoolComputer>>>;

const QString SchoolComputerTree = QStringLiteral("ou=Machines,ou=School");

inline QString schoolComputerDn(const QString& room, const QString& computer)
{
	return QStringLiteral("cn=%1,ou=%2,%3,%4").arg(computer, room, SchoolComputerTree, BaseDn);
}

inline QByteArray schoolLdif(const SchoolRooms& rooms)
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

// The LDAP settings (group "LDAP") of the school for a slapd on that port: rooms as computer groups, or
// the containers as the locations' structure.
inline QVariantMap schoolSettings(int port, bool containerStructure)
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

struct ProcessResult
{
	bool finished{false};
	int exitCode{-1};
	QByteArray output;
};

inline ProcessResult runProgram(const QString& program, const QStringList& arguments)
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

inline QString slapdProgram()
{
	return QStandardPaths::findExecutable(QStringLiteral("slapd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

inline QString slapaddProgram()
{
	return QStandardPaths::findExecutable(QStringLiteral("slapadd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

inline QString ldapmodifyProgram()
{
	return QStandardPaths::findExecutable(QStringLiteral("ldapmodify"));
}

inline QString opensslProgram()
{
	return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// A CA and a server certificate for 127.0.0.1 signed by it, and a second CA that signed nothing.
class TestCertificates
{
public:
	bool create()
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

	QString caFile() const
	{
		return m_directory.path() + QStringLiteral("/ca.pem");
	}

	QString otherCaFile() const
	{
		return m_directory.path() + QStringLiteral("/other-ca.pem");
	}

	QString certificateFile() const
	{
		return m_directory.path() + QStringLiteral("/server.pem");
	}

	QString keyFile() const
	{
		return m_directory.path() + QStringLiteral("/server.key");
	}

	const QByteArray& error() const
	{
		return m_error;
	}

private:
	bool makeCa(const QString& name, const QString& commonName)
	{
		const auto base = m_directory.path() + QLatin1Char('/') + name;
		return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
						QStringLiteral("-nodes"), QStringLiteral("-keyout"), base + QStringLiteral(".key"),
						QStringLiteral("-out"), base + QStringLiteral(".pem"), QStringLiteral("-days"),
						QString::number(CertificateDays), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
						QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
						QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
	}

	bool openssl(const QStringList& arguments)
	{
		const auto result = runProgram(opensslProgram(), arguments);
		if (result.finished == false || result.exitCode != 0)
		{
			m_error = "openssl " + arguments.join(QLatin1Char(' ')).toUtf8() + " failed: " + result.output;
			return false;
		}
		return true;
	}

	QTemporaryDir m_directory;
	QByteArray m_error;

};


struct SlapdOptions
{
	int sizeLimit{0};
	int idleTimeout{DefaultIdleTimeout};
	// also serve SecondBaseDn and ThirdBaseDn
	bool extraDatabases{false};
};

// A slapd in the foreground with "-d stats" (its log in a file), listening for ldap and ldaps on free
// 127.0.0.1 ports, with a database of its own loaded from the test directory.
class Slapd
{
public:
	Slapd(const TestCertificates& certificates, const SlapdOptions& options = {}) :
		m_certificates(certificates),
		m_options(options)
	{
	}

	~Slapd()
	{
		stop();
	}

	// LDIF entries below BaseDn that start() loads after the test directory, beginning with an empty line.
	void addEntries(const QByteArray& ldif)
	{
		m_extraEntries += ldif;
	}

	bool start()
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

	// Starts slapd again after stop(), on the same ports and with the directory as it was left.
	bool restart()
	{
		stop();
		return launch();
	}

	// Applies LDIF change records (changetype add, modify, modrdn, delete) as the directory's administrator.
	bool modify(const QByteArray& ldif)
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

	void stop()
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

	bool isRunning() const
	{
		return m_process && m_process->state() == QProcess::Running;
	}

	int port() const
	{
		return m_port;
	}

	int sslPort() const
	{
		return m_sslPort;
	}

	QString url() const
	{
		return QStringLiteral("ldap://127.0.0.1:%1/").arg(m_port);
	}

	QByteArray log() const
	{
		QFile file(logFile());
		return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
	}

	// Polls slapd's log, with a bound, for a text that it writes later.
	bool waitForLog(const QByteArray& text, int timeout) const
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

	const QByteArray& error() const
	{
		return m_error;
	}

private:
	bool launch()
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

	QString configurationFile() const
	{
		return m_directory.path() + QStringLiteral("/slapd.conf");
	}

	QString logFile() const
	{
		return m_directory.path() + QStringLiteral("/slapd.log");
	}

	bool writeConfiguration()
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

	static QList<std::pair<QString, QString>> extraDatabases()
	{
		return {{SecondBaseDn, QStringLiteral("db2")}, {ThirdBaseDn, QStringLiteral("db3")}};
	}

	bool loadDirectory()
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

	const TestCertificates& m_certificates;
	const SlapdOptions m_options;
	QByteArray m_extraEntries;
	QTemporaryDir m_directory;
	std::unique_ptr<QProcess> m_process;
	int m_port{0};
	int m_sslPort{0};
	QByteArray m_error;

};


// A 127.0.0.1 port on which nothing listens, kept bound so that no other test's server takes it while it is
// held: connections to it are refused, as to a stopped server.
class ClosedPort
{
public:
	ClosedPort()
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

	~ClosedPort()
	{
		if (m_socket >= 0)
		{
			::close(m_socket);
		}
	}

	ClosedPort(const ClosedPort&) = delete;
	ClosedPort& operator=(const ClosedPort&) = delete;

	// 0 when no port could be had
	int port() const
	{
		return m_port;
	}

private:
	int m_socket{-1};
	int m_port{0};

};


// Accepts connections (the kernel does, from its backlog) and never answers.
class SilentServer
{
public:
	bool listen()
	{
		return m_server.listen(QHostAddress::LocalHost, 0);
	}

	int port() const
	{
		return m_server.serverPort();
	}

private:
	QTcpServer m_server;

};


// Answers every connection with bytes that are no LDAP message and closes it, from a thread of its own,
// so that it serves while the test's thread waits inside the library.
class GarbageServer
{
public:
	GarbageServer()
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

	~GarbageServer()
	{
		QMetaObject::invokeMethod(&m_server, [this]() { m_server.close(); }, Qt::BlockingQueuedConnection);
		m_thread.quit();
		m_thread.wait();
	}

	bool isListening() const
	{
		return m_listening;
	}

	int port() const
	{
		return m_port;
	}

private:
	QThread m_thread;
	QTcpServer m_server;
	bool m_listening{false};
	int m_port{0};

};

}
