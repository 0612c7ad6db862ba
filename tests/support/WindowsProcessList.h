// The running processes of a program file, from the system's process list (Windows tests).
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include <windows.h>
#include <tlhelp32.h>

// the ids of the processes whose program file has this name (letter case ignored); none when the list
// cannot be read
inline std::optional<QList<DWORD>> processIdsOf(const QString& programName)
{
	const auto snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
	if (snapshot == INVALID_HANDLE_VALUE)
	{
		return std::nullopt;
	}
	QList<DWORD> ids;
	PROCESSENTRY32W entry{};
	entry.dwSize = sizeof(entry);
	for (auto found = Process32FirstW(snapshot, &entry); found; found = Process32NextW(snapshot, &entry))
	{
		if (QString::fromWCharArray(entry.szExeFile).compare(programName, Qt::CaseInsensitive) == 0)
		{
			ids.append(entry.th32ProcessID);
		}
	}
	CloseHandle(snapshot);
	return ids;
}
