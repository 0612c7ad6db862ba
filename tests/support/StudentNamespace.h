// Network namespaces for students: each holds one veth whose other end sits on a bridge of this run on the
// host, with addresses from 198.18.0.0/15, so a console here reaches "other" computers. Root only.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace StudentRig {

constexpr int CommandTimeout = 10000;
constexpr int MaximumStudents = 200;
const auto NamespacePrefix = QStringLiteral("talvo-rig-");
const auto BridgePrefix = QStringLiteral("tvrig");
const auto HostAddress = QStringLiteral("198.18.0.1");
const auto PrefixLength = QStringLiteral("24");

// Runs ip with fixed arguments; the error output, when it fails.
inline bool ip(const QStringList& arguments, QString* error = nullptr)
{
	QProcess process;
	process.start(QStringLiteral("ip"), arguments);
	const auto finished = process.waitForFinished(CommandTimeout);
	const auto ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
	if (ok == false && error)
	{
		*error = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')),
												 QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
	}
	return ok;
}

inline bool processExists(qint64 pid)
{
	return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Namespaces and bridges of earlier runs whose process has gone, as a killed test leaves them.
inline void removeLeftovers()
{
	const auto namespaces = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System);
	for (const auto& name : namespaces)
	{
		const auto owner = name.mid(NamespacePrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong();
		if (name.startsWith(NamespacePrefix) && processExists(owner) == false)
		{
			ip({QStringLiteral("netns"), QStringLiteral("delete"), name});
		}
	}

	const auto links = QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
	for (const auto& link : links)
	{
		if (link.startsWith(BridgePrefix) && processExists(link.mid(BridgePrefix.size()).toLongLong()) == false)
		{
			ip({QStringLiteral("link"), QStringLiteral("delete"), link});
		}
	}
}

// The host's bridge of this run; the students' veths join it.
class Bridge
{
public:
	Bridge() :
		m_name(BridgePrefix + QString::number(::getpid()))
	{
		if (::geteuid() != 0)
		{
			m_error = QStringLiteral("network namespaces need root");
			return;
		}
		removeLeftovers();
		if (ip({QStringLiteral("link"), QStringLiteral("add"), m_name, QStringLiteral("type"), QStringLiteral("bridge")}, &m_error) &&
			ip({QStringLiteral("address"), QStringLiteral("add"), HostAddress + QLatin1Char('/') + PrefixLength,
				QStringLiteral("dev"), m_name}, &m_error) &&
			ip({QStringLiteral("link"), QStringLiteral("set"), m_name, QStringLiteral("up")}, &m_error))
		{
			m_created = true;
		}
		else
		{
			ip({QStringLiteral("link"), QStringLiteral("delete"), m_name});
		}
	}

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

private:
	QString m_name;
	QString m_error;
	bool m_created{false};

};

// One student's namespace with its address on the bridge.
class Student
{
public:
	Student(const Bridge& bridge, int index) :
		m_name(NamespacePrefix + QStringLiteral("%1-%2").arg(::getpid()).arg(index)),
		m_address(QStringLiteral("198.18.0.%1").arg(10 + index))
	{
		if (bridge.isValid() == false || index < 0 || index >= MaximumStudents)
		{
			m_error = bridge.isValid() ? QStringLiteral("no address for student %1").arg(index) : bridge.error();
			return;
		}

		// interface names have at most 15 characters
		const auto hostEnd = QStringLiteral("tvh%1s%2").arg(::getpid() % 100000).arg(index);
		const auto studentEnd = QStringLiteral("tvs%1s%2").arg(::getpid() % 100000).arg(index);
		const QStringList netns{QStringLiteral("netns"), QStringLiteral("exec"), m_name, QStringLiteral("ip")};
		m_created = ip({QStringLiteral("netns"), QStringLiteral("add"), m_name}, &m_error);
		m_valid = m_created &&
				  ip({QStringLiteral("link"), QStringLiteral("add"), hostEnd, QStringLiteral("type"), QStringLiteral("veth"),
					  QStringLiteral("peer"), QStringLiteral("name"), studentEnd, QStringLiteral("netns"), m_name}, &m_error) &&
				  ip({QStringLiteral("link"), QStringLiteral("set"), hostEnd, QStringLiteral("master"), bridge.name(),
					  QStringLiteral("up")}, &m_error) &&
				  ip(netns + QStringList{QStringLiteral("address"), QStringLiteral("add"), m_address + QLatin1Char('/') + PrefixLength,
										 QStringLiteral("dev"), studentEnd}, &m_error) &&
				  ip(netns + QStringList{QStringLiteral("link"), QStringLiteral("set"), studentEnd, QStringLiteral("up")}, &m_error) &&
				  ip(netns + QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, &m_error);
	}

	~Student()
	{
		// the veth goes with the namespace
		if (m_created)
		{
			ip({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
		}
	}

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

	// What runs a program inside the namespace in the same process.
	QStringList launcher() const
	{
		return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name};
	}

private:
	QString m_name;
	QString m_address;
	QString m_error;
	bool m_created{false};
	bool m_valid{false};

};

} // namespace StudentRig
