// A console stand-in for the console side of feature plugins: a dialog parent of its own and a list of computers.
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
		return nullptr;
	}

	void refreshFeatureMenus() override
	{
	}

	ComputerControlInterface& ownSessionComputer() override
	{
		return m_ownComputer;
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

private:
	QWidget m_window;
	ComputerControlInterface m_ownComputer;
	ComputerControlInterfaceList m_computers;

};
