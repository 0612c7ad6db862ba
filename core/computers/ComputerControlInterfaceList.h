// The computers a console-side feature operation addresses.
#pragma once

#include <QList>

#include "ComputerControlInterface.h"

class TALVO_CORE_EXPORT ComputerControlInterfaceList : public QList<ComputerControlInterface::Pointer>
{
public:
	using QList<ComputerControlInterface::Pointer>::QList;

	ComputerControlInterfaceList() = default;

	ComputerControlInterfaceList(const QList<ComputerControlInterface::Pointer>& other) :
		QList<ComputerControlInterface::Pointer>(other)
	{
	}

	// Drops every computer whose host address names this computer; the others keep their order.
	void removeLocalHostInterfaces();

};

TALVO_CORE_EXPORT QDebug operator<<(QDebug stream, const ComputerControlInterfaceList& computerControlInterfaces);
