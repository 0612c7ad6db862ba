#include "comm_serv.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <initializer_list>
#include <cstring>

namespace {

// full access for the local system account and the administrators
bool buildDacl(PACL* dacl)
{
	SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
	PSID system = nullptr;
	PSID administrators = nullptr;
	bool ok = AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)
		&& AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
			0, 0, 0, &administrators);
	if (ok) {
		EXPLICIT_ACCESSA access[2] = {};
		for (int index = 0; index < 2; ++index) {
			access[index].grfAccessPermissions = GENERIC_ALL;
			access[index].grfAccessMode = SET_ACCESS;
			access[index].grfInheritance = NO_INHERITANCE;
			access[index].Trustee.TrusteeForm = TRUSTEE_IS_SID;
			access[index].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
		}
		access[0].Trustee.ptstrName = LPSTR(system);
		access[1].Trustee.ptstrName = LPSTR(administrators);
		ok = SetEntriesInAclA(2, access, nullptr, dacl) == ERROR_SUCCESS;
	}
	if (system) {
		FreeSid(system);
	}
	if (administrators) {
		FreeSid(administrators);
	}
	return ok;
}

void makeName(char (&name)[comm_serv::NameSize], bool localNames, const char* channel, const char* suffix)
{
	std::snprintf(name, sizeof(name), "%s%s%s", localNames ? "" : "Global\\", channel, suffix);
}

} // namespace

comm_serv::~comm_serv()
{
	destroy();
}

bool comm_serv::Init(const char* name, int requestLength, int replyLength, bool localNames, bool create)
{
	m_requestLength = requestLength;
	m_replyLength = replyLength;
	InitializeCriticalSection(&m_sendLock);
	InitializeCriticalSection(&m_receiveLock);
	m_locksMade = true;

	InitializeSecurityDescriptor(&m_securityDescriptor, SECURITY_DESCRIPTOR_REVISION);
	if (buildDacl(&m_dacl)) {
		SetSecurityDescriptorDacl(&m_securityDescriptor, TRUE, m_dacl, FALSE);
	}
	// low integrity processes may read, never write
	if (ConvertStringSecurityDescriptorToSecurityDescriptorA("S:(ML;;NW;;;LW)", SDDL_REVISION_1,
			&m_integrityDescriptor, nullptr)) {
		BOOL present = FALSE;
		BOOL defaulted = FALSE;
		PACL sacl = nullptr;
		if (GetSecurityDescriptorSacl(m_integrityDescriptor, &present, &sacl, &defaulted) && present) {
			SetSecurityDescriptorSacl(&m_securityDescriptor, TRUE, sacl, FALSE);
		}
	}
	m_securityAttributes.nLength = sizeof(m_securityAttributes);
	m_securityAttributes.lpSecurityDescriptor = &m_securityDescriptor;
	m_securityAttributes.bInheritHandle = FALSE;

	makeName(m_nameIn, localNames, name, "fm_IN");
	makeName(m_nameOut, localNames, name, "fm_OUT");
	makeName(m_nameEventIn, localNames, name, "event_IN");
	makeName(m_nameEventInDone, localNames, name, "event_IN_DONE");
	makeName(m_nameEventOut, localNames, name, "event_OUT");
	makeName(m_nameEventOutDone, localNames, name, "event_OUT_DONE");

	auto mapping = [&](const char* objectName, int length, HANDLE* handle, void** view) {
		*handle = create
			? CreateFileMappingA(INVALID_HANDLE_VALUE, &m_securityAttributes, PAGE_READWRITE, 0, DWORD(length),
				  objectName)
			: OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, objectName);
		if (*handle) {
			*view = MapViewOfFile(*handle, FILE_MAP_ALL_ACCESS, 0, 0, SIZE_T(length));
		}
		return *handle && *view;
	};
	auto event = [&](const char* objectName, HANDLE* handle) {
		*handle = create ? CreateEventA(&m_securityAttributes, FALSE, FALSE, objectName)
						 : OpenEventA(EVENT_ALL_ACCESS, FALSE, objectName);
		return *handle != nullptr;
	};
	if (requestLength > 0 && !mapping(m_nameIn, requestLength, &m_mappingIn, &m_viewIn)) {
		return false;
	}
	if (!event(m_nameEventIn, &m_eventIn) || !event(m_nameEventInDone, &m_eventInDone)) {
		return false;
	}
	if (replyLength > 0 && !mapping(m_nameOut, replyLength, &m_mappingOut, &m_viewOut)) {
		return false;
	}
	return event(m_nameEventOut, &m_eventOut) && event(m_nameEventOutDone, &m_eventOutDone);
}

bool comm_serv::Call(const void* request, void* reply)
{
	EnterCriticalSection(&m_sendLock);
	if (m_requestLength > 0) {
		std::memcpy(m_viewIn, request, size_t(m_requestLength));
	}
	ResetEvent(m_eventOut);
	ResetEvent(m_eventOutDone);
	SetEvent(m_eventIn);
	if (WaitForSingleObject(m_eventInDone, CallWaitMs) != WAIT_OBJECT_0) {
		ResetEvent(m_eventIn);
		if (++m_timeoutCount > TimeoutLimit) {
			m_ready = false;
		}
		SetEvent(m_eventOutDone);
		LeaveCriticalSection(&m_sendLock);
		return false;
	}
	m_timeoutCount = 0;
	if (m_ready && WaitForSingleObject(m_eventOut, CallWaitMs) == WAIT_OBJECT_0 && m_replyLength > 0 && reply) {
		std::memcpy(reply, m_viewOut, size_t(m_replyLength));
	}
	SetEvent(m_eventOutDone);
	LeaveCriticalSection(&m_sendLock);
	return true;
}

void comm_serv::CallWithTimeout(const void* request, void* reply, int seconds)
{
	const DWORD waitMs = DWORD(seconds + 1) * 1000;
	EnterCriticalSection(&m_sendLock);
	if (m_requestLength > 0) {
		std::memcpy(m_viewIn, request, size_t(m_requestLength));
	}
	ResetEvent(m_eventInDone);
	ResetEvent(m_eventOut);
	SetEvent(m_eventIn);
	const bool taken = WaitForSingleObject(m_eventInDone, waitMs) == WAIT_OBJECT_0;
	if (!taken) {
		ResetEvent(m_eventIn);
	}
	LeaveCriticalSection(&m_sendLock);
	if (!taken) {
		std::memset(reply, TimeoutReply, size_t(m_replyLength));
		return;
	}
	EnterCriticalSection(&m_receiveLock);
	if (WaitForSingleObject(m_eventOut, waitMs) == WAIT_OBJECT_0) {
		std::memcpy(reply, m_viewOut, size_t(m_replyLength));
		SetEvent(m_eventOutDone);
	} else {
		std::memset(reply, TimeoutReply, size_t(m_replyLength));
	}
	LeaveCriticalSection(&m_receiveLock);
}

void comm_serv::destroy()
{
	m_ready = false;
	for (HANDLE* event : {&m_eventIn, &m_eventInDone, &m_eventOut, &m_eventOutDone}) {
		if (*event) {
			CloseHandle(*event);
			*event = nullptr;
		}
	}
	for (void** view : {&m_viewIn, &m_viewOut}) {
		if (*view) {
			UnmapViewOfFile(*view);
			*view = nullptr;
		}
	}
	for (HANDLE* mapping : {&m_mappingIn, &m_mappingOut}) {
		if (*mapping) {
			CloseHandle(*mapping);
			*mapping = nullptr;
		}
	}
	if (m_locksMade) {
		DeleteCriticalSection(&m_sendLock);
		DeleteCriticalSection(&m_receiveLock);
		m_locksMade = false;
	}
	if (m_dacl) {
		LocalFree(m_dacl);
		m_dacl = nullptr;
	}
	if (m_integrityDescriptor) {
		LocalFree(m_integrityDescriptor);
		m_integrityDescriptor = nullptr;
	}
}
