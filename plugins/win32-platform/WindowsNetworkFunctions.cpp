#include <QDebug>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <netioapi.h>
#include <objbase.h>
#include <oleauto.h>
#include <netfw.h>

#include <cstring>

#include "HostAddress.h"
#include "WindowsNetworkFunctions.h"

namespace {

// mingw declares the firewall's class and interface ids but no library defines them
constexpr GUID ClassNetFwPolicy2{0xe2b3c97f, 0x6ae1, 0x41ac, {0x81, 0x7a, 0xf6, 0xf9, 0x21, 0x66, 0xd7, 0xdd}};
constexpr GUID InterfaceNetFwPolicy2{0x98325047, 0xc671, 0x4174, {0x8d, 0x81, 0xde, 0xfc, 0xd3, 0xf0, 0x31, 0x86}};
constexpr GUID ClassNetFwRule{0x2c5bc43e, 0x3369, 0x4c33, {0xab, 0x0c, 0xbe, 0x94, 0x69, 0x67, 0x7a, 0xf4}};
constexpr GUID InterfaceNetFwRule{0xaf230d27, 0xbaba, 0x4e42, {0xac, 0xed, 0xf5, 0x24, 0xf2, 0x2c, 0xfc, 0xe2}};

// the system's ICMPv6 echo reply, which mingw does not declare
struct Icmp6EchoReply
{
	IPV6_ADDRESS_EX address;
	ULONG status;
	unsigned int roundTripTime;
};
static_assert(sizeof(Icmp6EchoReply) == 36);

constexpr char EchoPayload[] = "Talvo";
constexpr WORD EchoPayloadSize = sizeof(EchoPayload);
static_assert(EchoPayloadSize == 6);
constexpr DWORD Icmp4ReplySize = sizeof(ICMP_ECHO_REPLY) + EchoPayloadSize;
constexpr DWORD Icmp6ReplySize = sizeof(Icmp6EchoReply) + EchoPayloadSize;
constexpr int MaximumHostNameLength = 253;

// a BSTR for the time of one COM call
class Bstr
{
public:
	explicit Bstr(const QString& text) :
		m_string(SysAllocString(reinterpret_cast<const OLECHAR*>(text.utf16())))
	{
	}

	~Bstr()
	{
		SysFreeString(m_string);
	}

	Q_DISABLE_COPY_MOVE(Bstr)

	operator BSTR() const
	{
		return m_string;
	}

private:
	BSTR m_string;
};

template<class Interface>
void release(Interface*& object)
{
	if (object != nullptr)
	{
		object->Release();
		object = nullptr;
	}
}

void windowsFirewallRemoveApp2(INetFwPolicy2* policy, const QString& ruleName)
{
	INetFwRules* rules = nullptr;
	auto result = policy->get_Rules(&rules);
	if (FAILED(result) || rules == nullptr)
	{
		qCritical() << "get_Rules() returned" << Qt::hex << quint32(result);
		return;
	}

	const Bstr name(ruleName);
	result = rules->Remove(name);
	if (FAILED(result))
	{
		qCritical() << "Remove() returned" << Qt::hex << quint32(result);
	}
	release(rules);
}

}


WindowsNetworkFunctions::WindowsNetworkFunctions()
{
	WSADATA data{};
	const auto result = WSAStartup(MAKEWORD(2, 0), &data);
	if (result != 0)
	{
		qCritical() << "failed to initialize WinSock:" << result;
	}
}



int WindowsNetworkFunctions::pingHost(const QString& hostAddress)
{
	// anything else would reach the ping program as an option or as garbage
	if (isValidHost(hostAddress) == false)
	{
		qWarning() << "not a host name or address:" << hostAddress;
		return PingProbeFailed;
	}

	int result = PingProbeFailed;
	const auto address = HostAddress(hostAddress).convert(HostAddress::Type::IpAddress);
	if (address.isEmpty() == false)
	{
		const auto protocol = QHostAddress(address).protocol();
		if (protocol == QAbstractSocket::IPv4Protocol && pingViaIcmp4(address, &result))
		{
			return result;
		}
		if (protocol == QAbstractSocket::IPv6Protocol && pingViaIcmp6(address, &result))
		{
			return result;
		}
	}

	if (pingViaProgram(hostAddress, &result))
	{
		return result;
	}

	return PingProbeFailed;
}



bool WindowsNetworkFunctions::configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled)
{
	const auto initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
	if (FAILED(initialized) && initialized != RPC_E_CHANGED_MODE)
	{
		qCritical() << "CoInitializeEx() returned" << Qt::hex << quint32(initialized);
		return false;
	}

	INetFwPolicy2* policy = nullptr;
	const auto created = CoCreateInstance(ClassNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, InterfaceNetFwPolicy2,
										  reinterpret_cast<void**>(&policy));
	bool success = false;
	if (FAILED(created) || policy == nullptr)
	{
		qCritical() << "CoCreateInstance() returned" << Qt::hex << quint32(created);
		qCritical() << "WindowsFirewallInitialize2() returned" << Qt::hex << quint32(created);
	}
	else
	{
		windowsFirewallRemoveApp2(policy, ruleName);
		if (enabled == false)
		{
			success = true;
		}
		else
		{
			const auto added = addFirewallRule(policy, programPath, ruleName);
			if (added == S_OK)
			{
				success = true;
			}
			else if (added == FirewallServiceNotRunning)
			{
				qWarning() << "Windows Firewall service not running or disabled - can't add or remove firewall exception!";
				success = true;
			}
			else
			{
				qCritical() << "WindowsFirewallAddApp2() returned" << Qt::hex << quint32(added);
			}
		}
	}

	release(policy);
	if (SUCCEEDED(initialized))
	{
		CoUninitialize();
	}

	return success;
}



bool WindowsNetworkFunctions::configureSocketKeepalive(Socket socket, bool enabled, int idleTime, int interval, int probes)
{
	Q_UNUSED(probes)

	const int keepAlive = enabled ? 1 : 0;
	if (setsockopt(SOCKET(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&keepAlive), sizeof(keepAlive)) != 0)
	{
		const auto error = WSAGetLastError();
		qWarning() << "could not set SO_KEEPALIVE" << error;
		return false;
	}

	tcp_keepalive settings{};
	settings.onoff = enabled ? 1 : 0;
	settings.keepalivetime = ULONG(idleTime);
	settings.keepaliveinterval = ULONG(interval);
	DWORD returned = 0;
	if (WSAIoctl(SOCKET(socket), SIO_KEEPALIVE_VALS, &settings, sizeof(settings), nullptr, 0, &returned, nullptr, nullptr) != 0)
	{
		const auto error = WSAGetLastError();
		qWarning() << "could not set keepalive parameters" << error;
		return false;
	}

	return true;
}



QNetworkInterface WindowsNetworkFunctions::defaultInterface()
{
	for (const auto family : {AF_INET, AF_INET6})
	{
		PMIB_IPFORWARD_TABLE2 table = nullptr;
		if (GetIpForwardTable2(ADDRESS_FAMILY(family), &table) != NO_ERROR || table == nullptr)
		{
			continue;
		}

		QNetworkInterface result;
		for (ULONG i = 0; i < table->NumEntries; ++i)
		{
			const auto& row = table->Table[i];
			const auto& prefix = row.DestinationPrefix;
			if (prefix.PrefixLength != 0 || prefix.Prefix.si_family != family)
			{
				continue;
			}
			const bool zero = family == AF_INET
								  ? prefix.Prefix.Ipv4.sin_addr.s_addr == 0
								  : IN6_IS_ADDR_UNSPECIFIED(&prefix.Prefix.Ipv6.sin6_addr);
			if (zero)
			{
				result = QNetworkInterface::interfaceFromIndex(int(row.InterfaceIndex));
				break;
			}
		}
		FreeMibTable(table);

		if (result.isValid())
		{
			return result;
		}
	}

	return {};
}



int WindowsNetworkFunctions::interfaceSpeedMbits(const QNetworkInterface& networkInterface)
{
	MIB_IF_ROW2 row{};
	row.InterfaceIndex = NET_IFINDEX(networkInterface.index());
	if (GetIfEntry2(&row) != NO_ERROR)
	{
		return 0;
	}

	return int(row.TransmitLinkSpeed / 1000000);
}



bool WindowsNetworkFunctions::isValidHost(const QString& host)
{
	if (QHostAddress(host).isNull() == false)
	{
		return true;
	}

	// labels of letters, digits, hyphens and underscores (NetBIOS names), none beginning with a hyphen
	static const QRegularExpression hostName(QStringLiteral(
		"^[A-Za-z0-9_][A-Za-z0-9_-]{0,62}(\\.[A-Za-z0-9_][A-Za-z0-9_-]{0,62})*\\.?$"));
	return host.size() <= MaximumHostNameLength && hostName.match(host).hasMatch();
}



HRESULT WindowsNetworkFunctions::addFirewallRule(INetFwPolicy2* policy, const QString& programPath, const QString& ruleName)
{
	INetFwRules* rules = nullptr;
	auto result = policy->get_Rules(&rules);
	if (FAILED(result) || rules == nullptr)
	{
		qCritical() << "get_Rules() returned" << Qt::hex << quint32(result);
		return FAILED(result) ? result : E_POINTER;
	}

	INetFwRule* rule = nullptr;
	result = CoCreateInstance(ClassNetFwRule, nullptr, CLSCTX_INPROC_SERVER, InterfaceNetFwRule, reinterpret_cast<void**>(&rule));
	if (FAILED(result) || rule == nullptr)
	{
		qCritical() << "CoCreateInstance() returned" << Qt::hex << quint32(result);
		release(rules);
		return FAILED(result) ? result : E_POINTER;
	}

	const Bstr name(ruleName);
	const Bstr application(programPath);
	rule->put_Name(name);
	rule->put_ApplicationName(application);
	rule->put_Description(name);
	rule->put_Grouping(name);
	rule->put_Action(NET_FW_ACTION_ALLOW);
	rule->put_Enabled(VARIANT_TRUE);
	rule->put_Protocol(NET_FW_IP_PROTOCOL_TCP);
	rule->put_Profiles(NET_FW_PROFILE2_ALL);

	result = rules->Add(rule);
	if (FAILED(result))
	{
		qCritical() << "Add() returned" << Qt::hex << quint32(result);
	}

	release(rule);
	release(rules);
	return FAILED(result) ? result : S_OK;
}



bool WindowsNetworkFunctions::pingViaIcmp4(const QString& address, int* result)
{
	*result = PingProbeFailed;

	const auto destination = inet_addr(address.toLatin1().constData());
	if (destination == INADDR_NONE)
	{
		return false;
	}

	const auto icmp = IcmpCreateFile();
	if (icmp == INVALID_HANDLE_VALUE)
	{
		return false;
	}

	char payload[EchoPayloadSize];
	std::memcpy(payload, EchoPayload, EchoPayloadSize);
	alignas(ICMP_ECHO_REPLY) char reply[Icmp4ReplySize]{};
	const auto replies = IcmpSendEcho(icmp, destination, payload, EchoPayloadSize, nullptr, reply, Icmp4ReplySize, IcmpTimeout);
	const auto error = GetLastError();
	IcmpCloseHandle(icmp);

	if (replies > 0 && reinterpret_cast<const ICMP_ECHO_REPLY*>(reply)->Status == IP_SUCCESS)
	{
		*result = PingHostAnswered;
		return true;
	}
	if (error == IP_REQ_TIMED_OUT)
	{
		*result = PingNoAnswer;
		return true;
	}

	return false;
}



bool WindowsNetworkFunctions::pingViaIcmp6(const QString& address, int* result)
{
	*result = PingProbeFailed;

	addrinfo hints{};
	hints.ai_family = AF_INET6;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo* addresses = nullptr;
	if (getaddrinfo(address.toLatin1().constData(), nullptr, &hints, &addresses) != 0)
	{
		return false;
	}

	sockaddr_in6 destination{};
	bool found = false;
	for (auto* entry = addresses; entry != nullptr; entry = entry->ai_next)
	{
		if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(destination))
		{
			std::memcpy(&destination, entry->ai_addr, sizeof(destination));
			found = true;
			break;
		}
	}
	freeaddrinfo(addresses);
	if (found == false)
	{
		return false;
	}

	const auto icmp = Icmp6CreateFile();
	if (icmp == INVALID_HANDLE_VALUE)
	{
		return false;
	}

	sockaddr_in6 source{};
	source.sin6_family = AF_INET6;
	char payload[EchoPayloadSize];
	std::memcpy(payload, EchoPayload, EchoPayloadSize);
	alignas(Icmp6EchoReply) char reply[Icmp6ReplySize]{};
	const auto replies = Icmp6SendEcho2(icmp, nullptr, nullptr, nullptr, &source, &destination, payload, EchoPayloadSize,
										nullptr, reply, Icmp6ReplySize, IcmpTimeout);
	const auto error = GetLastError();
	IcmpCloseHandle(icmp);

	if (replies > 0 && reinterpret_cast<const Icmp6EchoReply*>(reply)->status == IP_SUCCESS)
	{
		*result = PingHostAnswered;
		return true;
	}
	if (error == IP_REQ_TIMED_OUT)
	{
		*result = PingNoAnswer;
		return true;
	}

	return false;
}



bool WindowsNetworkFunctions::pingViaProgram(const QString& host, int* result)
{
	*result = PingProbeFailed;

	QProcess process;
	process.start(QStringLiteral("ping"), {QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"),
										   QString::number(IcmpTimeout), host});
	if (process.waitForStarted(PingProgramTimeout) == false)
	{
		return false;
	}

	if (process.waitForFinished(PingProgramTimeout) == false)
	{
		*result = PingNameResolutionFailed;
		return true;
	}

	const auto lines = QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	const auto answers = std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) {
		return line.contains(QLatin1Char('='));
	});

	if (answers > 1)
	{
		*result = PingHostAnswered;
	}
	else
	{
		*result = process.exitCode() == 1 ? PingNameResolutionFailed : PingNoAnswer;
	}

	return true;
}
