// The choice between change detection by hooks and polling and by a capture engine. Only the wish is
// recorded here; the capture loop performs the switch.
#include "OsVersionInfo.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "vncDesktop.h"

void vncDesktop::SethookMechanism(int hookWanted, int driverWanted)
{
	m_driverSwitchWanted = 0;
	if (driverWanted != 0) {
		m_hookModeOn = 0;
		m_driverInUse = 1;
	} else if (hookWanted != 0) {
		m_hookModeOn = 1;
		m_driverInUse = 0;
	} else if (serverSettings().PollFullScreen != 0) {
		m_hookModeOn = 0;
		m_driverInUse = 0;
	} else {
		// neither hooks nor an engine nor polling would see a change: polling is turned on
		serverSettings().PollFullScreen = 1;
		m_hookModeOn = 1;
		m_driverInUse = 0;
	}

	m_hookSwitchWanted = m_hookModeOn != m_previousHookModeOn ? 1 : 0;
	m_previousHookModeOn = m_hookModeOn;
	const OsVersionInfo* version = osVersionInfo();
	if (version->isVista || version->isWin7 || version->isWin8 || version->isWin10OrLater) {
		m_hookSwitchWanted = 1;
	}

	vnclog.Print(5, "void vncDesktop::SethookMechanism(int, int): Sethook_restart_wanted hook=%d driver=%d \r\n",
		int(m_hookModeOn), int(m_driverInUse));
	if (m_hookSwitchWanted) {
		vnclog.Print(5, "void vncDesktop::SethookMechanism(int, int): Hookdll status changed \r\n");
	}

	const bool engineRuns = m_engine != nullptr && m_engineChangeBuffer != nullptr;
	if (m_driverInUse == 0) {
		if (m_engine == nullptr) {
			return;
		}
		if (!engineRuns) {
			m_driverSwitchWanted = 1;
			m_hookSwitchWanted = 1;
			return;
		}
	} else if (engineRuns) {
		return;
	} else if (m_engine != nullptr) {
		m_hookSwitchWanted = 1;
	}
	m_driverSwitchWanted = 1;
	vnclog.Print(5, "void vncDesktop::SethookMechanism(int, int): Driver Status changed\r\n");
}

void vncDesktop::ApplyConfiguredHookMechanism()
{
	SethookMechanism(serverSettings().EnableHook, serverSettings().EnableDriver);
}
