#include "vncClientThread.h"
#include "ProgramDirectory.h"
#include "ServerSettings.h"
#include "TestTimeout.h"
#include "VNCLog.h"
#include "VSocket.h"
#include "vncAuth.h"
#include "vncClient.h"
#include "vncClientDesktop.h"
#include "vncDesktopName.h"
#include "vncServer.h"

#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#define RUN_SIGNATURE "virtual void vncClientThread::run(void*)"
#define VERSION_SIGNATURE "virtual BOOL vncClientThread::InitVersion()"
#define AUTHENTICATE_SIGNATURE "virtual BOOL vncClientThread::InitAuthenticate()"
#define SECURITY_SIGNATURE "virtual BOOL vncClientThread::NegotiateSecurity(std::vector<unsigned char>&)"
#define AUTHVNC_SIGNATURE "BOOL vncClientThread::AuthVnc()"
#define LOGRESULT_SIGNATURE "void vncClientThread::LogAuthResult(bool)"
#define SOCKET_SIGNATURE "virtual bool vncClientThread::InitSocket()"

namespace {

constexpr const char* RejectedReason = "authentication rejected";
constexpr const char* MaxViewersReason = "Max viewers reached";
constexpr const char* BlacklistReason = "Your connection has been rejected to many attempts.";
constexpr const char* LoopbackReason = "Local loop-back connections are disabled.";
constexpr const char* ExtraInfoFunction = "LOGEXTRAINFOV2";
constexpr const char* ExtraInfoLibrary = "logging.dll";

using LogExtraInfo = void(__cdecl*)(const char* clientName, char* buffer);

void putBigEndian32(uint8_t* bytes, uint32_t value)
{
	bytes[0] = uint8_t(value >> 24);
	bytes[1] = uint8_t(value >> 16);
	bytes[2] = uint8_t(value >> 8);
	bytes[3] = uint8_t(value);
}

// the optional companion library, looked up once per process and only beside the program: a library of
// that name found on the search path (the working directory among others) is never loaded
LogExtraInfo extraInfoFunction()
{
	static LogExtraInfo function = nullptr;
	static std::once_flag once;
	std::call_once(once, [] {
		if (programDirectory[0] == 0) {
			return;
		}
		const std::string path = std::string(programDirectory) + "\\" + ExtraInfoLibrary;
		if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
			SetLastError(0);
			return;
		}
		const auto library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
		if (library == nullptr) {
			SetLastError(0);
			return;
		}
		function = reinterpret_cast<LogExtraInfo>(reinterpret_cast<void*>(GetProcAddress(library, ExtraInfoFunction)));
		if (function == nullptr) {
			FreeLibrary(library);
			SetLastError(0);
		}
	});
	return function;
}

std::mutex extraInfoLock;

} // namespace

void GetIPAddrString(char* buffer, int size)
{
	if (buffer == nullptr || size <= 0) {
		return;
	}
	buffer[0] = 0;
	char host[256];
	if (gethostname(host, sizeof(host)) == SOCKET_ERROR) {
		std::snprintf(buffer, size_t(size), "%s", "Host name unavailable");
		return;
	}
	const hostent* entry = gethostbyname(host);
	if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr) {
		std::snprintf(buffer, size_t(size), "%s", "IP address unavailable");
		return;
	}
	std::string text;
	for (int index = 0; entry->h_addr_list[index] != nullptr; ++index) {
		in_addr address;
		std::memcpy(&address, entry->h_addr_list[index], sizeof(address));
		if (text.empty() == false) {
			text += ", ";
		}
		text += inet_ntoa(address);
	}
	std::snprintf(buffer, size_t(size), "%s", text.c_str());
}

BOOL vncClientThread::Init(vncClient* client, vncServer* server, VSocket* socket, BOOL preAuthenticated, BOOL shared)
{
	m_client = client;
	m_server = server;
	m_socket = socket;
	m_preAuthenticated = preAuthenticated;
	m_shared = shared;
	try {
		start();
	} catch (...) {
		return FALSE;
	}
	return TRUE;
}

bool vncClientThread::InitSocket()
{
	if (m_socket->SetTimeout(HandshakeTimeout) == false) {
		vnclog.Print(2, VNCLOG_IN(SOCKET_SIGNATURE, "failed to set socket timeout(%d)\n"), int(GetLastError()));
	}
	m_client->m_socketReady = true;
	return true;
}

BOOL vncClientThread::InitVersion()
{
	int keepalives = 0;
	while (true) {
		m_major = 0;
		m_minor = 0;
		char version[vncClient::VersionSize + 1] = {};
		if (std::strcmp(m_client->m_receivedVersion, vncClient::NoVersion) != 0) {
			std::memcpy(version, m_client->m_receivedVersion, vncClient::VersionSize);
		} else {
			char own[vncClient::VersionSize + 1];
			std::snprintf(own, sizeof(own), "RFB %03d.%03d\n", 3, 8);
			if (m_socket->SendExact(own, vncClient::VersionSize) == false ||
				m_socket->ReadExact(version, vncClient::VersionSize) == false) {
				TryReconnect();
				return FALSE;
			}
		}
		if (std::strncmp(version, "REP", 3) == 0) {
			vnclog.Print(2, VNCLOG_IN(VERSION_SIGNATURE, "Keepalive received\n"));
			// a peer that only keeps the connection alive holds a slot: a few, then it goes
			if (++keepalives > MaxKeepalives) {
				vnclog.Print(3, VNCLOG_IN(VERSION_SIGNATURE, "more than %d keepalives before the version\n"),
							 MaxKeepalives);
				return FALSE;
			}
			continue;
		}
		if (std::strncmp(version, "RFB", 3) != 0) {
			return FALSE;
		}
		if (std::sscanf(version, "RFB %03d.%03d\n", &m_major, &m_minor) != 2) {
			return FALSE;
		}
		return m_major == 3 ? TRUE : FALSE;
	}
}

void vncClientThread::SendConnFailed(const char* reason)
{
	const uint8_t none[4] = {0, 0, 0, 0};
	if (m_socket->SendExactQueue(reinterpret_cast<const char*>(none), m_minor >= 7 ? 1 : 4) == false) {
		return;
	}
	uint8_t length[4];
	putBigEndian32(length, uint32_t(std::strlen(reason)));
	if (m_socket->SendExactQueue(reinterpret_cast<const char*>(length), 4)) {
		m_socket->SendExact(reason, VCard(std::strlen(reason)));
	}
}

BOOL vncClientThread::CheckHostFilter()
{
	if (m_preAuthenticated) {
		return TRUE;
	}
	return m_server->VerifyHost(m_client->GetClientName()) == aqrReject ? FALSE : TRUE;
}

BOOL vncClientThread::CheckLoopBack()
{
	const std::string local = m_socket->GetSockName() ? m_socket->GetSockName() : "";
	const std::string peer = m_client->m_peerName;
	if (local.empty() || peer.empty() || _stricmp(local.c_str(), peer.c_str()) != 0) {
		return TRUE;
	}
	if (serverSettings().AllowLoopback == 0) {
		SendConnFailed(LoopbackReason);
		return FALSE;
	}
	m_client->m_loopback = true;
	return TRUE;
}

void vncClientThread::LogAuthResult(bool success)
{
	if (success) {
		vnclog.Print(9, VNCLOG_IN(LOGRESULT_SIGNATURE, "authentication succeeded\n"));
	} else {
		vnclog.Print(3, VNCLOG_IN(LOGRESULT_SIGNATURE, "authentication failed\n"));
	}
}

BOOL vncClientThread::AuthVnc()
{
	uint8_t challenge[vncChallengeSize];
	if (vncRandomChallenge(challenge) == false) {
		vnclog.Print(4, VNCLOG_IN(AUTHVNC_SIGNATURE, "no random challenge could be made\n"));
		return FALSE;
	}
	vnclog.Print(9, VNCLOG_IN(AUTHVNC_SIGNATURE, "password authentication\n"));
	if (m_socket->SendExact(reinterpret_cast<const char*>(challenge), vncChallengeSize) == false) {
		vnclog.Print(4, VNCLOG_IN(AUTHVNC_SIGNATURE, "Failed to send challenge to client\n"));
		return FALSE;
	}
	m_socket->SetTimeout(ResponseTimeout);
	m_client->m_challenged = true;
	uint8_t response[vncChallengeSize];
	if (m_socket->ReadExact(reinterpret_cast<char*>(response), vncChallengeSize) == false) {
		vnclog.Print(4, VNCLOG_IN(AUTHVNC_SIGNATURE, "Failed to receive challenge response from client\n"));
		return FALSE;
	}
	m_socket->SetTimeout(HandshakeTimeout);
	char password[vncPasswordSize + 1] = {};
	serverSettings().copyPassword(password);
	vncEncryptChallenge(challenge, password);
	SecureZeroMemory(password, sizeof(password));
	return vncResponsesEqual(challenge, response) ? TRUE : FALSE;
}

BOOL vncClientThread::NegotiateSecurity(std::vector<uint8_t>& completedTypes)
{
	const uint8_t offered[2] = {1, SecurityVncAuth};
	if (m_socket->SendExactQueue(reinterpret_cast<const char*>(offered), 2) == false || m_socket->ClearQueue() == false) {
		return FALSE;
	}
	uint8_t chosen = 0;
	if (m_socket->ReadExact(reinterpret_cast<char*>(&chosen), 1) == false || chosen != SecurityVncAuth) {
		return FALSE;
	}
	bool success = AuthVnc() != FALSE;
	vnclog.Print(9, VNCLOG_IN(SECURITY_SIGNATURE, "Vnc password success = %d\n"), success ? 1 : 0);
	LogAuthResult(success);

	// the viewer limit is told with the security result, where every viewer reads a reason
	const char* reason = RejectedReason;
	if (success && m_server->CountAuthorisedClients() >= MaxViewers) {
		success = false;
		reason = MaxViewersReason;
	}
	uint8_t result[4];
	if (success) {
		completedTypes.push_back(chosen);
		putBigEndian32(result, 0);
		return m_socket->SendExactQueue(reinterpret_cast<const char*>(result), 4) && m_socket->ClearQueue() ? TRUE : FALSE;
	}
	putBigEndian32(result, 1);
	if (m_socket->SendExactQueue(reinterpret_cast<const char*>(result), 4) == false) {
		return FALSE;
	}
	vnclog.Print(9, VNCLOG_IN(SECURITY_SIGNATURE, "Authentication failed\n"));
	// RFB 3.7 has no reason after the result: a 3.7 viewer would read it as its next message
	if (m_minor >= 8) {
		uint8_t length[4];
		putBigEndian32(length, uint32_t(std::strlen(reason)));
		if (m_socket->SendExactQueue(reinterpret_cast<const char*>(length), 4)) {
			m_socket->SendExact(reason, VCard(std::strlen(reason)));
		}
	} else {
		m_socket->ClearQueue();
	}
	return FALSE;
}

bool vncClientThread::readClientInit()
{
	uint8_t flags = 0;
	if (m_socket->ReadExact(reinterpret_cast<char*>(&flags), 1) == false) {
		return false;
	}
	if ((flags & 2) == 0) {
		return true;
	}
	uint8_t length = 0;
	if (m_socket->ReadExact(reinterpret_cast<char*>(&length), 1) == false || length == RefusedNameLength) {
		return false;
	}
	char block[RefusedNameLength] = {};
	if (m_socket->ReadExact(block, length) == false) {
		return false;
	}
	auto& name = m_client->m_clientName;
	std::memset(name, 0, sizeof(name));
	if (flags & 4) {
		// UTF-16 in the Windows byte order; an odd last byte is no character
		const int units = length / 2;
		wchar_t wide[RefusedNameLength / 2 + 1] = {};
		std::memcpy(wide, block, size_t(units) * sizeof(wchar_t));
		// each unit takes at most three bytes: converted whole, then cut to the name's size between
		// characters, so that a long name loses its end, not everything
		char converted[(RefusedNameLength / 2) * 3 + 1] = {};
		const int written = std::max(
			WideCharToMultiByte(CP_UTF8, 0, wide, units, converted, sizeof(converted) - 1, nullptr, nullptr), 0);
		int kept = std::min(written, int(sizeof(name)) - 1);
		while (kept > 0 && kept < written && (uint8_t(converted[kept]) & 0xC0) == 0x80) {
			--kept;
		}
		std::memcpy(name, converted, size_t(kept));
		name[kept] = 0;
	} else {
		std::memcpy(name, block, length);
		name[length] = 0;
	}
	return true;
}

BOOL vncClientThread::InitAuthenticate()
{
	vnclog.Print(9, VNCLOG_IN(AUTHENTICATE_SIGNATURE, "Entered InitAuthenticate\n"));
	if (CheckHostFilter() == FALSE) {
		m_hostRefused = true;
		vnclog.Print(9, VNCLOG_IN(AUTHENTICATE_SIGNATURE, "Blacklisten: connection has been rejected"));
		SendConnFailed(BlacklistReason);
		return FALSE;
	}
	if (CheckLoopBack() == FALSE) {
		return FALSE;
	}
	if (m_minor <= 6) {
		return FALSE;
	}
	std::vector<uint8_t> completed;
	if (NegotiateSecurity(completed) == FALSE) {
		return FALSE;
	}
	// told with the security result; one admitted since is only dropped here: a reason after a result 0
	// would be read as the next message
	if (m_server->CountAuthorisedClients() >= MaxViewers) {
		vnclog.Print(3, VNCLOG_IN(AUTHENTICATE_SIGNATURE, "%s\n"), MaxViewersReason);
		return FALSE;
	}
	if (readClientInit() == false) {
		return FALSE;
	}
	if (m_client->m_clientName[0] != 0) {
		if (const auto function = extraInfoFunction()) {
			std::lock_guard<std::mutex> locker(extraInfoLock);
			function(m_client->m_clientName, serverSettings().extraInfo);
		}
	}
	return m_server->Authenticated(m_client->GetClientId()) ? TRUE : FALSE;
}

void CALLBACK vncClientThread::handshakeLimitPassed(void* parameter, BOOLEAN)
{
	auto* thread = static_cast<vncClientThread*>(parameter);
	vnclog.Print(3, VNCLOG_IN(RUN_SIGNATURE, "client %s did not authenticate in time: closing\n"),
				 thread->m_client->GetClientName());
	thread->m_socket->Close();
}

void vncClientThread::endHandshakeLimit()
{
	if (m_handshakeTimer) {
		// INVALID_HANDLE_VALUE: returns only when a running callback has ended
		DeleteTimerQueueTimer(nullptr, m_handshakeTimer, INVALID_HANDLE_VALUE);
		m_handshakeTimer = nullptr;
	}
}

bool vncClientThread::sendServerInit()
{
	auto* desktop = m_client->m_desktop;
	if (desktop == nullptr) {
		return false;
	}
	if (m_server->CountAuthorisedClients() > 1) {
		int x = 0;
		int y = 0;
		bool single = false;
		desktop->GetDesktopOrigin(x, y, single);
		m_client->SetDesktopOrigin(x, y, single);
		desktop->GetMonitorOffset(x, y);
		m_client->SetMonitorOffset(x, y);
	} else {
		omni_mutex_lock locker(desktop->UpdateLock());
		desktop->SetScale(1);
	}
	const rfb::Rect rect = desktop->GetScaledRect();
	m_client->m_screenRect = rect;
	m_client->m_scale = desktop->GetScale();

	char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
	DWORD computerSize = sizeof(computer);
	const bool named = GetComputerNameA(computer, &computerSize) != FALSE;
	char addresses[AddressTextSize] = {};
	if (named && std::strchr(computer, '.') == nullptr) {
		GetIPAddrString(addresses, sizeof(addresses));
	}
	const std::string name = vncDesktopName(named ? computer : nullptr, addresses);

	uint8_t header[24] = {};
	const auto width = uint16_t(rect.width());
	const auto height = uint16_t(rect.height());
	header[0] = uint8_t(width >> 8);
	header[1] = uint8_t(width);
	header[2] = uint8_t(height >> 8);
	header[3] = uint8_t(height);
	rfbPixelFormat format = desktop->GetLocalFormat();
	format.redMax = htons(format.redMax);
	format.greenMax = htons(format.greenMax);
	format.blueMax = htons(format.blueMax);
	std::memcpy(header + 4, &format, sizeof(format));
	putBigEndian32(header + 20, uint32_t(name.size()));
	return m_socket->SendExact(reinterpret_cast<const char*>(header), sizeof(header)) &&
		   m_socket->SendExact(name.data(), VCard(name.size()));
}

void vncClientThread::run(void*)
{
	SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
	const vncClientId id = m_client->GetClientId();
	const std::string peer = m_client->GetClientName();
	vnclog.Print(2, VNCLOG_IN(RUN_SIGNATURE, "client connected : %s (%hd)\n"), peer.c_str(), id);
	m_startDesktop = GetThreadDesktop(GetCurrentThreadId());

	const auto finish = [this, id] {
		endHandshakeLimit();
		// the server deletes the client as it removes it (unless Kill(true) kept it); nothing of either
		// is touched afterwards
		m_server->RemoveClient(id, m_client);
	};

	m_server->RecordFailedLogon(peer.c_str());
	// however slowly a peer sends, it authenticates within the limit or loses its connection
	const int limit = TestTimeout::milliseconds("IVNC_HANDSHAKE", HandshakeLimit);
	if (CreateTimerQueueTimer(&m_handshakeTimer, nullptr, handshakeLimitPassed, this, DWORD(limit), 0,
							  WT_EXECUTEONLYONCE) == FALSE) {
		m_handshakeTimer = nullptr;
		vnclog.Print(4, VNCLOG_IN(RUN_SIGNATURE, "no time limit could be set for the handshake of %s\n"), peer.c_str());
		finish();
		return;
	}

	InitSocket();
	if (InitVersion() == FALSE) {
		finish();
		return;
	}
	vnclog.Print(9, VNCLOG_IN(RUN_SIGNATURE, "negotiated version\n"));
	if (InitAuthenticate() == FALSE) {
		// a connection that never saw a challenge does not count against its host, but a host refused for
		// its failures keeps them: forgetting them would lift its block with every refusal
		if (m_client->m_challenged == false && m_hostRefused == false) {
			m_server->ForgetFailedLogons(peer.c_str());
		}
		finish();
		return;
	}
	endHandshakeLimit();
	m_server->ForgetFailedLogons(peer.c_str());
	// no idle time-out
	m_socket->SetTimeout(0);
	vnclog.Print(9, VNCLOG_IN(RUN_SIGNATURE, "authenticated connection\n"));
	m_client->m_connectTime = GetTickCount();

	if (sendServerInit() == false) {
		finish();
		return;
	}
	vnclog.Print(9, VNCLOG_IN(RUN_SIGNATURE, "sent pixel format to client\n"));

	m_client->EnableProtocol();
	if (auto* desktop = m_client->m_desktop) {
		omni_mutex_lock locker(desktop->UpdateLock());
		m_client->m_updateTracker.add_changed(rfb::Region2D(m_client->m_screenRect));
		m_client->TriggerUpdateThread();
	}

	messageLoop();

	restoreDesktop();
	vnclog.Print(2, VNCLOG_IN(RUN_SIGNATURE, "client disconnected : %s (%hd)\n"), peer.c_str(), id);
	finish();
}
