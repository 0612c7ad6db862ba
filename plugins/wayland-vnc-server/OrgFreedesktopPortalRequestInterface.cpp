#include "OrgFreedesktopPortalRequestInterface.h"

OrgFreedesktopPortalRequestInterface::OrgFreedesktopPortalRequestInterface(
	const QString& service, const QString& path, const QDBusConnection& connection, QObject* parent) :
	QDBusAbstractInterface(service, path, InterfaceName, connection, parent)
{
}



QDBusPendingCall OrgFreedesktopPortalRequestInterface::Close()
{
	return asyncCall(QStringLiteral("Close"));
}
