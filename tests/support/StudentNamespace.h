// Network namespaces for students: each holds one veth whose other end sits on a bridge of this run on the
// host, with addresses from 198.18.0.0/15, so a console here reaches "other" computers. Root only.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>

namespace StudentRig {

constexpr int CommandTimeout = 10000;
constexpr int MaximumStudents = 200;
// the /24 networks of 198.18.0.0/15: runs on one machine each take one of their own
constexpr int SubnetCount = 512;
const auto NamespacePrefix = QStringLiteral("talvo-rig-");
const auto BridgePrefix = QStringLiteral("tvrig");
const auto PrefixLength = QStringLiteral("24");
// held while a run removes leftovers and takes its network, also by scripts/student-rig.sh
const auto LockFile = QStringLiteral("/run/talvo-rig.lock");

// Runs ip with fixed arguments; the error output, when it fails.
bool ip(const QStringList& arguments, QString* error = nullptr, QByteArray* output = nullptr);

// A process, not only a task: /proc also answers for thread ids it does not list.
bool processExists(qint64 pid);

// "198.X.Y." of the given /24 network of 198.18.0.0/15.
inline QString subnetBase(int subnet)
{
	return QStringLiteral("198.%1.%2.").arg(18 + subnet / 256).arg(subnet % 256);
}

// Namespaces and bridges of earlier runs whose process has gone, as a killed test leaves them.
void removeLeftovers();

// A /24 network of 198.18.0.0/15 on no interface of the host yet, or -1.
int freeSubnet(QString* error);

// The host's bridge of this run; the students' veths join it.
class Bridge
{
public:
	Bridge();

	~Bridge()
	{
		ip({QStringLiteral("link"), QStringLiteral("delete"), m_name});
	}

	Bridge(const Bridge&) = delete;
	Bridge& operator=(const Bridge&) = delete;

	bool isValid() const
	{
		return m_created;
	}

	const QString& error() const
	{
		return m_error;
	}

	const QString& name() const
	{
		return m_name;
	}

	QString hostAddress() const
	{
		return m_subnetBase + QStringLiteral("1");
	}

	QString studentAddress(int index) const
	{
		return m_subnetBase + QString::number(10 + index);
	}

private:
	QString m_name;
	QString m_subnetBase;
	QString m_error;
	bool m_created{false};

};

// One student's namespace with its address on the bridge.
class Student
{
public:
	Student(const Bridge& bridge, int index);

	~Student();

	Student(const Student&) = delete;
	Student& operator=(const Student&) = delete;

	bool isValid() const
	{
		return m_valid;
	}

	const QString& error() const
	{
		return m_error;
	}

	const QString& address() const
	{
		return m_address;
	}

	const QString& name() const
	{
		return m_name;
	}

	// What runs a program inside the namespace in the same process.
	QStringList launcher() const
	{
		return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name};
	}

	// A default route over the bridge, which the limited broadcast needs; it still goes out on the bridge only.
	bool addDefaultRoute(const Bridge& bridge, QString* error = nullptr) const;

private:
	QString m_name;
	QString m_address;
	QString m_error;
	bool m_created{false};
	bool m_valid{false};

};

// While it exists, the sockets that the calling thread makes are the student's, as if a program on the
// student's computer made them; other threads stay where they are. Root only.
class ThreadInNamespace
{
public:
	explicit ThreadInNamespace(const Student& student);

	~ThreadInNamespace();

	ThreadInNamespace(const ThreadInNamespace&) = delete;
	ThreadInNamespace& operator=(const ThreadInNamespace&) = delete;

	bool isValid() const
	{
		return m_entered;
	}

private:
	const int m_original;
	bool m_entered{false};

};

} // namespace StudentRig
