#include <QDebug>

#include "ComputerControlInterfaceList.h"
#include "HostAddress.h"


void ComputerControlInterfaceList::removeLocalHostInterfaces()
{
	removeIf([](const ComputerControlInterface::Pointer& computerControlInterface) {
		return computerControlInterface &&
			   HostAddress(HostAddress::parseHost(computerControlInterface->computer().hostAddress())).isLocalHost();
	});
}



QDebug operator<<(QDebug stream, const ComputerControlInterfaceList& computerControlInterfaces)
{
	QStringList hostAddresses;
	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		if (computerControlInterface)
		{
			hostAddresses.append(computerControlInterface->computer().hostAddress());
		}
	}

	QDebugStateSaver saver(stream);
	stream.nospace().noquote() << QStringLiteral("[%1]").arg(hostAddresses.join(QLatin1Char(',')));

	return stream;
}
