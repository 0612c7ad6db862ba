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

QByteArray schoolLdif(const SchoolRooms& rooms);

// The LDAP settings (group "LDAP") of the school for a slapd on that port: rooms as computer groups, or
// the containers as the locations' structure.
QVariantMap schoolSettings(int port, bool containerStructure);

struct ProcessResult
{
	bool finished{false};
	int exitCode{-1};
	QByteArray output;
};

ProcessResult runProgram(const QString& program, const QStringList& arguments);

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
	bool create();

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
	bool makeCa(const QString& name, const QString& commonName);

	bool openssl(const QStringList& arguments);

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

	bool start();

	// Starts slapd again after stop(), on the same ports and with the directory as it was left.
	bool restart();

	// Applies LDIF change records (changetype add, modify, modrdn, delete) as the directory's administrator.
	bool modify(const QByteArray& ldif);

	void stop();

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

	QByteArray log() const;

	// Polls slapd's log, with a bound, for a text that it writes later.
	bool waitForLog(const QByteArray& text, int timeout) const;

	const QByteArray& error() const
	{
		return m_error;
	}

private:
	bool launch();

	QString configurationFile() const
	{
		return m_directory.path() + QStringLiteral("/slapd.conf");
	}

	QString logFile() const
	{
		return m_directory.path() + QStringLiteral("/slapd.log");
	}

	bool writeConfiguration();

	static QList<std::pair<QString, QString>> extraDatabases()
	{
		return {{SecondBaseDn, QStringLiteral("db2")}, {ThirdBaseDn, QStringLiteral("db3")}};
	}

	bool loadDirectory();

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
	ClosedPort();

	~ClosedPort();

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
	GarbageServer();

	~GarbageServer();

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
