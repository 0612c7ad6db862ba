#include "OrgFreedesktopPortalSessionInterface.h"

OrgFreedesktopPortalSessionInterface::OrgFreedesktopPortalSessionInterface(
	const QString& service, const QString& path, const QDBusConnection& connection, QObject* parent) :
	QDBusAbstractInterface(service, path, InterfaceName, connection, parent)
{
}



QDBusPendingCall OrgFreedesktopPortalSessionInterface::Close()
{
	return asyncCall(QStringLiteral("Close"));
}
