// A console stand-in for the console side of feature plugins: a dialog parent of its own, a list of computers,
// and optionally the own session's computer and the user's settings.
#pragma once

#include <QWidget>

#include "ComputerControlInterface.h"
#include "TalvoMasterInterface.h"

class TestMaster : public TalvoMasterInterface
{
public:
	QWidget* dialogParent() override
	{
		return &m_window;
	}

	Configuration::Object* userSettingsObject() override
	{
		return m_userSettings;
	}

	void refreshFeatureMenus() override
	{
	}

	ComputerControlInterface& ownSessionComputer() override
	{
		return m_ownComputerOverride ? *m_ownComputerOverride : m_ownComputer;
	}

	const ComputerControlInterfaceList& allComputers() const override
	{
		return m_computers;
	}

	ComputerControlInterfaceList chosenComputers() override
	{
		return m_computers;
	}

	ComputerControlInterfaceList visibleComputers() override
	{
		return m_computers;
	}

	void setComputers(const ComputerControlInterfaceList& computers)
	{
		m_computers = computers;
	}

	// a null one leaves an unconnected stand-in as the own session's computer
	void setOwnComputer(const ComputerControlInterface::Pointer& computer)
	{
		m_ownComputerOverride = computer;
	}

	void setUserSettingsObject(Configuration::Object* userSettings)
	{
		m_userSettings = userSettings;
	}

private:
	QWidget m_window;
	ComputerControlInterface m_ownComputer;
	ComputerControlInterface::Pointer m_ownComputerOverride;
	Configuration::Object* m_userSettings{nullptr};
	ComputerControlInterfaceList m_computers;

};
