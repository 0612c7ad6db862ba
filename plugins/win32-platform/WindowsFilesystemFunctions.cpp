#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <aclapi.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"
#include "WindowsCoreFunctions.h"
#include "WindowsFilesystemFunctions.h"

namespace {

// the name of a local account: a domain name longer than this is not looked up locally
constexpr DWORD LocalDomainNameLength = 17;
constexpr size_t HandleTableBufferSize = 0x400000;
constexpr ULONG SystemHandleInformationClass = 16;
constexpr DWORD FinalPathLength = 1040;

// one entry of the system handle table
struct SystemHandleEntry
{
	ULONG processId;
	BYTE objectTypeNumber;
	BYTE flags;
	USHORT handle;
	PVOID object;
	ACCESS_MASK grantedAccess;
};
static_assert(sizeof(SystemHandleEntry) == 24);

struct SystemHandleTable
{
	ULONG count;
	SystemHandleEntry entries[1];
};

using NtQuerySystemInformationFunction = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

QString knownFolderPath(REFKNOWNFOLDERID folder)
{
	PWSTR path = nullptr;
	QString result;
	if (SHGetKnownFolderPath(folder, 0, nullptr, &path) == S_OK)
	{
		result = QString::fromWCharArray(path);
	}
	CoTaskMemFree(path);
	return result;
}

// the form both sides of the comparison take: native separators, lower case, no "\\?\"
QString normalisedPath(const QString& path)
{
	auto normalised = QDir::toNativeSeparators(path).toLower();
	if (normalised.startsWith(QLatin1String("\\\\?\\")))
	{
		normalised.remove(0, 4);
	}
	return normalised;
}

// the owner identifier of a file; the descriptor that holds it must be freed with LocalFree
bool fileOwner(const QString& filePath, PSID* owner, PSECURITY_DESCRIPTOR* descriptor)
{
	const auto path = WindowsCoreFunctions::toWCharArray(filePath);
	const auto status = GetNamedSecurityInfoW(path.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
											  owner, nullptr, nullptr, nullptr, descriptor);
	if (status != ERROR_SUCCESS)
	{
		qCritical() << "GetSecurityInfo() failed:" << status;
		return false;
	}
	return true;
}

// The last part of the path is a link (not a folder above it): Qt knows shortcuts and the links that report
// themselves as reparse points; a link that does neither (as Wine makes them) still resolves elsewhere.
bool isLink(const QString& path)
{
	const QFileInfo info(path);
	if (info.symLinkTarget().isEmpty() == false)
	{
		return true;
	}

	const auto attributes = GetFileAttributesW(WindowsCoreFunctions::toWCharArray(QDir::toNativeSeparators(info.absoluteFilePath())).get());
	if (attributes == INVALID_FILE_ATTRIBUTES)
	{
		// nothing there yet: nothing to follow
		return false;
	}
	if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
	{
		return true;
	}

	const auto resolved = info.canonicalFilePath();
	const auto unresolved = QDir(info.absolutePath()).canonicalPath() + QLatin1Char('/') + info.fileName();
	return resolved.compare(unresolved, Qt::CaseInsensitive) != 0;
}

}


QString WindowsFilesystemFunctions::userDataPath()
{
	return knownFolderPath(FOLDERID_RoamingAppData) + QStringLiteral("\\Lumeno");
}



QString WindowsFilesystemFunctions::machineDataPath()
{
	return knownFolderPath(FOLDERID_ProgramData) + QStringLiteral("\\Lumeno");
}



QString WindowsFilesystemFunctions::machineTempPath()
{
	return knownFolderPath(FOLDERID_Windows) + QStringLiteral("\\Temp");
}



QString WindowsFilesystemFunctions::fileOwnerGroup(const QString& filePath)
{
	PSID owner = nullptr;
	PSECURITY_DESCRIPTOR descriptor = nullptr;
	if (fileOwner(filePath, &owner, &descriptor) == false)
	{
		return {};
	}
	const std::unique_ptr<void, decltype(&LocalFree)> descriptorGuard(descriptor, &LocalFree);

	DWORD nameLength = 0;
	DWORD domainLength = 0;
	SID_NAME_USE use = SidTypeUnknown;
	LookupAccountSidW(nullptr, owner, nullptr, &nameLength, nullptr, &domainLength, &use);
	if (nameLength == 0 || domainLength == 0)
	{
		const auto error = GetLastError();
		qCritical() << "Failed to retrieve buffer sizes:" << error << filePath;
		return {};
	}

	std::vector<wchar_t> name(nameLength);
	std::vector<wchar_t> domain(domainLength);
	if (LookupAccountSidW(nullptr, owner, name.data(), &nameLength, domain.data(), &domainLength, &use) == FALSE)
	{
		const auto error = GetLastError();
		qCritical() << "LookupAccountSid() (2) failed:" << error << filePath;
		return {};
	}

	return QStringLiteral("%1\\%2").arg(QString::fromWCharArray(domain.data()), QString::fromWCharArray(name.data()));
}



bool WindowsFilesystemFunctions::setFileOwnerGroup(const QString& filePath, const QString& ownerGroup)
{
	SecurityIdentifierBuffer sid{};
	auto sidLength = DWORD(sid.size());
	wchar_t domain[LocalDomainNameLength]{};
	auto domainLength = LocalDomainNameLength;
	SID_NAME_USE use = SidTypeUnknown;

	const auto name = WindowsCoreFunctions::toWCharArray(ownerGroup);
	if (LookupAccountNameW(nullptr, name.get(), sid.data(), &sidLength, domain, &domainLength, &use) == FALSE)
	{
		const auto lookupError = GetLastError();
		// a group only the directory knows, such as a domain group on a computer outside the domain
		auto* backend = TalvoCore::userGroupsBackendManager().configuredBackend();
		const auto sidText = backend != nullptr ? backend->userGroupSecurityIdentifier(ownerGroup) : QString();
		if (sidText.isEmpty() || WindowsCoreFunctions::stringToSecurityIdentifier(sidText, sid) == false)
		{
			qCritical() << "Could not look up SID structure:" << lookupError << ownerGroup;
			return false;
		}
	}

	WindowsCoreFunctions::enablePrivilege(SE_TAKE_OWNERSHIP_NAME, true);
	WindowsCoreFunctions::enablePrivilege(SE_RESTORE_NAME, true);

	const auto path = WindowsCoreFunctions::toWCharArray(filePath);
	const auto status = SetNamedSecurityInfoW(path.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
											  sid.data(), nullptr, nullptr, nullptr);
	if (status != ERROR_SUCCESS)
	{
		qCritical() << "SetNamedSecurityInfo() failed:" << status;
	}

	WindowsCoreFunctions::enablePrivilege(SE_TAKE_OWNERSHIP_NAME, false);
	WindowsCoreFunctions::enablePrivilege(SE_RESTORE_NAME, false);

	return status == ERROR_SUCCESS;
}



bool WindowsFilesystemFunctions::setFileOwnerGroupPermissions(const QString& filePath,
															  QFileDevice::Permissions permissions)
{
	PSID owner = nullptr;
	PSECURITY_DESCRIPTOR descriptor = nullptr;
	if (fileOwner(filePath, &owner, &descriptor) == false)
	{
		return false;
	}
	const std::unique_ptr<void, decltype(&LocalFree)> descriptorGuard(descriptor, &LocalFree);

	SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
	PSID administrators = nullptr;
	if (AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
								 0, 0, 0, 0, 0, 0, &administrators) == FALSE)
	{
		return false;
	}
	const std::unique_ptr<void, decltype(&FreeSid)> administratorsGuard(administrators, &FreeSid);

	DWORD ownerAccess = 0;
	if (permissions.testFlag(QFileDevice::ReadGroup))
	{
		ownerAccess |= GENERIC_READ;
	}
	if (permissions.testFlag(QFileDevice::WriteGroup))
	{
		ownerAccess |= GENERIC_WRITE;
	}
	if (permissions.testFlag(QFileDevice::ExeGroup))
	{
		ownerAccess |= GENERIC_EXECUTE;
	}

	EXPLICIT_ACCESSW entries[2]{};
	const auto fill = [](EXPLICIT_ACCESSW& entry, PSID sid, DWORD access) {
		entry.grfAccessPermissions = access;
		entry.grfAccessMode = SET_ACCESS;
		entry.grfInheritance = NO_INHERITANCE;
		entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
		entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
		entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
	};
	fill(entries[0], owner, ownerAccess);
	fill(entries[1], administrators, GENERIC_ALL);

	PACL acl = nullptr;
	if (SetEntriesInAclW(2, entries, nullptr, &acl) != ERROR_SUCCESS)
	{
		qCritical() << "SetEntriesInAcl() failed";
		return false;
	}
	const std::unique_ptr<void, decltype(&LocalFree)> aclGuard(acl, &LocalFree);

	const auto path = WindowsCoreFunctions::toWCharArray(filePath);
	const auto status = SetNamedSecurityInfoW(path.get(), SE_FILE_OBJECT,
											  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
											  nullptr, nullptr, acl, nullptr);
	if (status != ERROR_SUCCESS)
	{
		qCritical() << "SetNamedSecurityInfo() failed:" << status;
		return false;
	}

	return true;
}



bool WindowsFilesystemFunctions::openFileSecurely(QFile* file, QIODevice::OpenMode openMode,
												  QFileDevice::Permissions permissions)
{
	if (file == nullptr)
	{
		return false;
	}

	// before opening: opening a link for writing would create or truncate whatever it points to
	if (isLink(file->fileName()))
	{
		return false;
	}

	if (file->open(openMode) == false)
	{
		file->close();
		return false;
	}

	// a link put in its place meanwhile
	if (isLink(file->fileName()) || file->setPermissions(permissions) == false)
	{
		file->close();
		return false;
	}

	return true;
}



PlatformCoreFunctions::ProcessId WindowsFilesystemFunctions::processHoldingFile(const QString& filePath)
{
	const auto wanted = normalisedPath(filePath);

	const auto query = reinterpret_cast<NtQuerySystemInformationFunction>(
		reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
	if (query == nullptr)
	{
		return PlatformCoreFunctions::InvalidProcessId;
	}

	std::vector<BYTE> buffer(HandleTableBufferSize, 0);
	if (query(SystemHandleInformationClass, buffer.data(), ULONG(buffer.size()), nullptr) < 0)
	{
		return PlatformCoreFunctions::InvalidProcessId;
	}

	const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
	// the count comes from the system, the buffer's size bounds it all the same
	const auto maximumCount = (buffer.size() - offsetof(SystemHandleTable, entries)) / sizeof(SystemHandleEntry);
	const auto count = qMin<size_t>(table->count, maximumCount);
	const auto ownProcessId = GetCurrentProcessId();

	for (size_t i = 0; i < count; ++i)
	{
		const auto& entry = table->entries[i];
		if (entry.processId == ownProcessId)
		{
			continue;
		}

		const SmartHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_DUP_HANDLE, FALSE, entry.processId));
		if (process.get() == nullptr)
		{
			continue;
		}

		HANDLE duplicate = nullptr;
		if (DuplicateHandle(process.get(), HANDLE(ULONG_PTR(entry.handle)), GetCurrentProcess(), &duplicate,
							PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_DUP_HANDLE, FALSE, 0) == FALSE)
		{
			continue;
		}
		const SmartHandle handle(duplicate);

		if (GetFileType(handle.get()) != FILE_TYPE_DISK)
		{
			continue;
		}

		wchar_t path[FinalPathLength]{};
		const auto length = GetFinalPathNameByHandleW(handle.get(), path, FinalPathLength, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
		if (length == 0 || length >= FinalPathLength)
		{
			continue;
		}

		if (normalisedPath(QString::fromWCharArray(path, int(length))) == wanted)
		{
			return PlatformCoreFunctions::ProcessId(entry.processId);
		}
	}

	return PlatformCoreFunctions::InvalidProcessId;
}
