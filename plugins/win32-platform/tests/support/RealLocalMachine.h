// The real HKEY_LOCAL_MACHINE for as long as the object lives, in a test whose sandbox redirects it: for
// what reg.exe must find there, and for the system calls that read the computer's own settings from it.
#pragma once

#include <QtGlobal>

#include <windows.h>

class RealLocalMachine
{
public:
	RealLocalMachine()
	{
		RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_ALL_ACCESS, &m_sandbox);
		RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
	}

	~RealLocalMachine()
	{
		RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_sandbox);
		RegCloseKey(m_sandbox);
	}

	Q_DISABLE_COPY_MOVE(RealLocalMachine)

private:
	HKEY m_sandbox{nullptr};
};
