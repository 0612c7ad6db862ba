#include "Computer.h"


Computer::Computer(QUuid networkObjectUid, const QString& name, const QString& hostAddress,
				   const QString& macAddress, const QString& location) :
	m_networkObjectUid(networkObjectUid),
	m_name(name),
	m_hostAddress(hostAddress),
	m_parsedHostAddress(hostAddress),
	m_macAddress(macAddress),
	m_location(location)
{
}
