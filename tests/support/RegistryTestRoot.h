// Gives a Windows test process a registry of its own: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE lead, for
// this process only, to two keys below HKEY_CURRENT_USER\Software\Talvo Tests\<id>, which go with the test.
// The XDG variables that keep Linux tests apart do not move the registry. Windows only.
#pragma once

#include <QString>
#include <QUuid>

#include <windows.h>

class RegistryTestRoot
{
public:
	RegistryTestRoot() :
		m_path(QStringLiteral("Software\\Talvo Tests\\%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)))
	{
		// made through the real keys, before they are redirected
		if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(m_path + QStringLiteral("\\HKEY_CURRENT_USER")), 0, nullptr, 0,
							KEY_ALL_ACCESS, nullptr, &m_currentUser, nullptr) != ERROR_SUCCESS ||
			RegCreateKeyExW(HKEY_CURRENT_USER, wide(m_path + QStringLiteral("\\HKEY_LOCAL_MACHINE")), 0, nullptr, 0,
							KEY_ALL_ACCESS, nullptr, &m_localMachine, nullptr) != ERROR_SUCCESS)
		{
			return;
		}

		m_valid = RegOverridePredefKey(HKEY_CURRENT_USER, m_currentUser) == ERROR_SUCCESS &&
				  RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_localMachine) == ERROR_SUCCESS;
	}

	~RegistryTestRoot()
	{
		RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
		RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
		for (auto* key : {m_currentUser, m_localMachine})
		{
			if (key != nullptr)
			{
				RegCloseKey(key);
			}
		}
		RegDeleteTreeW(HKEY_CURRENT_USER, wide(m_path));
	}

	RegistryTestRoot(const RegistryTestRoot&) = delete;
	RegistryTestRoot& operator=(const RegistryTestRoot&) = delete;

	bool isValid() const
	{
		return m_valid;
	}

	// Where a key of the process's HKEY_LOCAL_MACHINE (or HKEY_CURRENT_USER) really lies, as reg.exe names it.
	QString realLocalMachinePath(const QString& key) const
	{
		return QStringLiteral("HKEY_CURRENT_USER\\%1\\HKEY_LOCAL_MACHINE\\%2").arg(m_path, key);
	}

	QString realCurrentUserPath(const QString& key) const
	{
		return QStringLiteral("HKEY_CURRENT_USER\\%1\\HKEY_CURRENT_USER\\%2").arg(m_path, key);
	}

private:
	static const wchar_t* wide(const QString& text)
	{
		return reinterpret_cast<const wchar_t*>(text.utf16());
	}

	QString m_path;
	HKEY m_currentUser{nullptr};
	HKEY m_localMachine{nullptr};
	bool m_valid{false};

};
