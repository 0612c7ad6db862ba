#include "OrgFreedesktopPortalScreenCastInterface.h"

OrgFreedesktopPortalScreenCastInterface::OrgFreedesktopPortalScreenCastInterface(
	const QString& service, const QString& path, const QDBusConnection& connection, QObject* parent) :
	QDBusAbstractInterface(service, path, InterfaceName, connection, parent)
{
}



QDBusPendingCall OrgFreedesktopPortalScreenCastInterface::SelectSources(const QDBusObjectPath& sessionHandle,
																		const QVariantMap& options)
{
	return asyncCall(QStringLiteral("SelectSources"), QVariant::fromValue(sessionHandle), options);
}



QDBusReply<QDBusUnixFileDescriptor> OrgFreedesktopPortalScreenCastInterface::OpenPipeWireRemote(
	const QDBusObjectPath& sessionHandle, const QVariantMap& options)
{
	return call(QStringLiteral("OpenPipeWireRemote"), QVariant::fromValue(sessionHandle), options);
}
