// The Windows sessions as the remote-desktop session interface shows them: the own and the console
// session, the sessions in use, facts about one session, its user's identifier, and processes looked up
// by program name or by user. Every answer comes from the system at the moment of the call.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <windows.h>
#include <wtsapi32.h>

class WtsSessionManager
{
	Q_GADGET
public:
	using SessionId = DWORD;
	using ProcessId = DWORD;

	// all bits set: no session, no process
	static constexpr SessionId InvalidSession = SessionId(-1);
	static constexpr ProcessId InvalidProcess = ProcessId(-1);

	enum class SessionInfo {
		UserName,
		DomainName,
		SessionUptime,
		ClientAddress,
		ClientName
	};
	Q_ENUM(SessionInfo)

	WtsSessionManager() = delete;

	static SessionId currentSession();
	static SessionId activeConsoleSession();
	static QList<SessionId> activeSessions();

	// empty on any failure
	static QString querySessionInformation(SessionId session, SessionInfo info);
	// the text form S-1-..., empty on failure
	static QString queryUserSid(SessionId session);

	// the first process of that program name (ignoring case), in the session or, for InvalidSession, in
	// any session
	static ProcessId findProcessId(const QString& processName, SessionId session);
	// a process of the user that this process may open with full access, the user's explorer.exe first
	static ProcessId findUserProcessId(const QString& userName);

	// The conversions of the session information, apart from the calls that deliver it.
	// IPv4 dotted, IPv6 as eight groups of four hexadecimal digits, an unspecified family as the
	// address's Latin-1 text; other families give an empty text.
	static QString clientAddressToString(const WTS_CLIENT_ADDRESS& address);
	// whole seconds since the later of connection and log-on
	static qint64 sessionUptimeSeconds(const WTSINFOW& info);
	// a session gets a server while it is active, or in any state when it is a multiseat station
	static bool isSessionInUse(const WTS_SESSION_INFOW& session);

	static constexpr DWORD AddressFamilyUnspecified = 0;
	static constexpr DWORD AddressFamilyIPv4 = 2;
	static constexpr DWORD AddressFamilyIPv6 = 23;
	// the session times count 100-ns units
	static constexpr qint64 SessionTimeUnitsPerSecond = 10000000;
	// the referenced-domain buffer of the account look-up: a NetBIOS domain name and its NUL, with room
	static constexpr DWORD ReferencedDomainLength = 17;

};
