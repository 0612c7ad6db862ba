// The bodies of StudentNamespace.h, compiled once for every test that includes it.
#include "StudentNamespace.h"

namespace StudentRig {

bool ip(const QStringList& arguments, QString* error, QByteArray* output)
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
	if (output)
	{
		*output = process.readAllStandardOutput();
	}
	return ok;
}

bool processExists(qint64 pid)
{
	QFile status(QStringLiteral("/proc/%1/status").arg(pid));
	if (pid <= 0 || status.open(QFile::ReadOnly) == false)
	{
		return false;
	}
	for (const auto& line : status.readAll().split('\n'))
	{
		if (line.startsWith("Tgid:"))
		{
			return line.mid(5).trimmed().toLongLong() == pid;
		}
	}
	return false;
}

void removeLeftovers()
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

int freeSubnet(QString* error)
{
	QByteArray addresses;
	if (ip({QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("address"), QStringLiteral("show")}, error,
		   &addresses) == false)
	{
		return -1;
	}
	const auto first = int(::getpid() % SubnetCount);
	for (int i = 0; i < SubnetCount; ++i)
	{
		const auto subnet = (first + i) % SubnetCount;
		if (addresses.contains(" inet " + subnetBase(subnet).toUtf8()) == false)
		{
			return subnet;
		}
	}
	*error = QStringLiteral("every network of 198.18.0.0/15 is in use");
	return -1;
}

Bridge::Bridge() :
	m_name(BridgePrefix + QString::number(::getpid()))
{
	if (::geteuid() != 0)
	{
		m_error = QStringLiteral("network namespaces need root");
		return;
	}

	// two runs starting together must not both take the network that looked free to each
	const auto lock = ::open(QFile::encodeName(LockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	const auto unlock = qScopeGuard([lock]() {
		if (lock >= 0)
		{
			::close(lock);
		}
	});
	if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
	{
		m_error = QStringLiteral("could not lock %1").arg(LockFile);
		return;
	}

	removeLeftovers();
	const auto subnet = freeSubnet(&m_error);
	if (subnet < 0)
	{
		return;
	}
	m_subnetBase = subnetBase(subnet);
	if (ip({QStringLiteral("link"), QStringLiteral("add"), m_name, QStringLiteral("type"), QStringLiteral("bridge")}, &m_error) &&
		ip({QStringLiteral("address"), QStringLiteral("add"), hostAddress() + QLatin1Char('/') + PrefixLength,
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

Student::Student(const Bridge& bridge, int index) :
	m_name(NamespacePrefix + QStringLiteral("%1-%2").arg(::getpid()).arg(index)),
	m_address(bridge.studentAddress(index))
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

Student::~Student()
{
	// the veth goes with the namespace
	if (m_created)
	{
		ip({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
	}
}

bool Student::addDefaultRoute(const Bridge& bridge, QString* error) const
{
	return ip({QStringLiteral("netns"), QStringLiteral("exec"), m_name, QStringLiteral("ip"), QStringLiteral("route"),
			   QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"), bridge.hostAddress()}, error);
}

ThreadInNamespace::ThreadInNamespace(const Student& student) :
	m_original(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
	const auto target = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + student.name()).constData(),
							   O_RDONLY | O_CLOEXEC);
	m_entered = student.isValid() && m_original >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
	if (target >= 0)
	{
		::close(target);
	}
}

ThreadInNamespace::~ThreadInNamespace()
{
	if (m_entered)
	{
		::setns(m_original, CLONE_NEWNET);
	}
	if (m_original >= 0)
	{
		::close(m_original);
	}
}

}
