#include <cerrno>
#include <limits>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>

#include "HostAddress.h"
#include "LinuxNetworkFunctions.h"
#include "ProcessHelper.h"

namespace {

constexpr qint64 MaxRouteTableSize = 16 * 1024 * 1024;
constexpr qint64 MaxSpeedFileSize = 64;

// route flags of the kernel
constexpr quint32 RouteUp = 0x0001;
constexpr quint32 RouteReject = 0x0200;

// exit codes of ping
constexpr int PingExitAnswered = 0;
constexpr int PingExitNoAnswer = 1;

QByteArray readProcFile(const QString& path, qint64 maxSize)
{
	QFile file(path);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	return file.read(maxSize);
}

struct DefaultRoute
{
	QString interfaceName;
	quint32 metric{std::numeric_limits<quint32>::max()};
	bool found{false};

	void offer(const QString& name, quint32 routeMetric)
	{
		if (found == false || routeMetric < metric)
		{
			interfaceName = name;
			metric = routeMetric;
			found = true;
		}
	}
};

// Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, addresses in hex
QString defaultIpv4RouteInterface(const QByteArray& table)
{
	DefaultRoute route;

	const auto lines = table.split('\n');
	for (qsizetype i = 1; i < lines.size(); ++i)
	{
		const auto fields = lines.at(i).simplified().split(' ');
		if (fields.size() < 8)
		{
			continue;
		}

		bool flagsOk = false;
		bool metricOk = false;
		const auto flags = fields.at(3).toUInt(&flagsOk, 16);
		const auto metric = fields.at(6).toUInt(&metricOk, 10);
		if (flagsOk && metricOk && fields.at(1).toUInt(nullptr, 16) == 0 && fields.at(1).size() == 8 &&
			fields.at(7).toUInt(nullptr, 16) == 0 && fields.at(7).size() == 8 &&
			(flags & RouteUp) && (flags & RouteReject) == 0)
		{
			route.offer(QString::fromUtf8(fields.at(0)), metric);
		}
	}

	return route.interfaceName;
}

// destination, prefix length, source, prefix length, next hop, metric, use, reference count, flags, device
QString defaultIpv6RouteInterface(const QByteArray& table)
{
	static const QByteArray anyAddress(32, '0');

	DefaultRoute route;

	const auto lines = table.split('\n');
	for (const auto& line : lines)
	{
		const auto fields = line.simplified().split(' ');
		if (fields.size() < 10)
		{
			continue;
		}

		bool flagsOk = false;
		bool metricOk = false;
		const auto flags = fields.at(8).toUInt(&flagsOk, 16);
		const auto metric = fields.at(5).toUInt(&metricOk, 16);
		if (flagsOk && metricOk && fields.at(0) == anyAddress && fields.at(1) == "00" &&
			(flags & RouteUp) && (flags & RouteReject) == 0 && fields.at(9) != "lo")
		{
			route.offer(QString::fromUtf8(fields.at(9)), metric);
		}
	}

	return route.interfaceName;
}

bool setSocketOption(PlatformNetworkFunctions::Socket socket, int level, int option, int value, const char* name)
{
	if (::setsockopt(int(socket), level, option, &value, sizeof(value)) != 0)
	{
		const auto error = errno;
		qWarning() << "could not set" << name << "to" << value << "on socket" << socket << qt_error_string(error);
		return false;
	}
	return true;
}

}


int LinuxNetworkFunctions::pingHost(const QString& hostAddress)
{
	// the text comes from outside; the program gets the resolved address only, never an option
	if (hostAddress.isEmpty() || hostAddress.startsWith(QLatin1Char('-')))
	{
		qWarning() << "refusing to ping" << hostAddress;
		return PingProbeFailed;
	}

	const auto address = HostAddress(hostAddress).convert(HostAddress::Type::IpAddress);
	if (address.isEmpty() || QHostAddress(address).isNull())
	{
		return PingNameResolutionFailed;
	}

	const auto program = QStandardPaths::findExecutable(QStringLiteral("ping"));
	if (program.isEmpty())
	{
		qWarning() << "no ping program to probe" << hostAddress;
		return PingProbeFailed;
	}

	const auto exitCode = ProcessHelper(program, {QStringLiteral("-c"), QStringLiteral("1"),
												  QStringLiteral("-W"), QStringLiteral("1"),
												  QStringLiteral("--"), address}, PingTimeout).run();
	switch (exitCode)
	{
	case PingExitAnswered: return PingHostAnswered;
	case PingExitNoAnswer: return PingNoAnswer;
	default: break;
	}

	qWarning() << "could not probe" << hostAddress << "ping exit code:" << exitCode;
	return PingProbeFailed;
}



bool LinuxNetworkFunctions::configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled)
{
	// which firewall a Linux machine runs, if any, is the administrator's choice: there is nothing to
	// refuse, so the configuration can be applied, and the line says that the rule stays unset
	qInfo() << "the Linux platform manages no firewall: rule" << ruleName << "for" << programPath
			<< (enabled ? "is left to the administrator to add" : "is left to the administrator to remove");
	return true;
}



bool LinuxNetworkFunctions::configureSocketKeepalive(Socket socket, bool enabled, int idleTime, int interval, int probes)
{
	if (setSocketOption(socket, SOL_SOCKET, SO_KEEPALIVE, enabled ? 1 : 0, "SO_KEEPALIVE") == false)
	{
		return false;
	}

	if (enabled == false)
	{
		return true;
	}

	return setSocketOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, keepaliveSeconds(idleTime), "TCP_KEEPIDLE") &&
		   setSocketOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, keepaliveSeconds(interval), "TCP_KEEPINTVL") &&
		   setSocketOption(socket, IPPROTO_TCP, TCP_KEEPCNT, probes, "TCP_KEEPCNT");
}



QNetworkInterface LinuxNetworkFunctions::defaultInterface()
{
	const auto name = defaultRouteInterfaceName(readProcFile(QStringLiteral("/proc/net/route"), MaxRouteTableSize),
												readProcFile(QStringLiteral("/proc/net/ipv6_route"), MaxRouteTableSize));
	if (name.isEmpty())
	{
		return {};
	}

	return QNetworkInterface::interfaceFromName(name);
}



int LinuxNetworkFunctions::interfaceSpeedMbits(const QNetworkInterface& networkInterface)
{
	const auto name = networkInterface.name();
	if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
	{
		return 0;
	}

	// the kernel reports -1, or refuses to read, when the link speed is unknown
	bool ok = false;
	const auto speed = readProcFile(QStringLiteral("/sys/class/net/%1/speed").arg(name), MaxSpeedFileSize).trimmed().toInt(&ok);

	return ok && speed > 0 ? speed : 0;
}



QString LinuxNetworkFunctions::defaultRouteInterfaceName(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes)
{
	const auto ipv4Interface = defaultIpv4RouteInterface(ipv4Routes);
	if (ipv4Interface.isEmpty() == false)
	{
		return ipv4Interface;
	}

	return defaultIpv6RouteInterface(ipv6Routes);
}



int LinuxNetworkFunctions::keepaliveSeconds(int milliseconds)
{
	static constexpr qint64 MillisecondsPerSecond = 1000;
	return int(qMax(qint64(1), (qint64(milliseconds) + MillisecondsPerSecond - 1) / MillisecondsPerSecond));
}
