#include "OrgFreedesktopPortalRemoteDesktopInterface.h"

OrgFreedesktopPortalRemoteDesktopInterface::OrgFreedesktopPortalRemoteDesktopInterface(
	const QString& service, const QString& path, const QDBusConnection& connection, QObject* parent) :
	QDBusAbstractInterface(service, path, InterfaceName, connection, parent)
{
}



QDBusPendingCall OrgFreedesktopPortalRemoteDesktopInterface::CreateSession(const QVariantMap& options)
{
	return asyncCall(QStringLiteral("CreateSession"), options);
}



QDBusPendingCall OrgFreedesktopPortalRemoteDesktopInterface::SelectDevices(const QDBusObjectPath& sessionHandle,
																		   const QVariantMap& options)
{
	return asyncCall(QStringLiteral("SelectDevices"), QVariant::fromValue(sessionHandle), options);
}



QDBusPendingCall OrgFreedesktopPortalRemoteDesktopInterface::Start(const QDBusObjectPath& sessionHandle,
																   const QString& parentWindow, const QVariantMap& options)
{
	return asyncCall(QStringLiteral("Start"), QVariant::fromValue(sessionHandle), parentWindow, options);
}



QDBusPendingCall OrgFreedesktopPortalRemoteDesktopInterface::NotifyPointerMotionAbsolute(
	const QDBusObjectPath& sessionHandle, const QVariantMap& options, uint stream, double x, double y)
{
	return asyncCall(QStringLiteral("NotifyPointerMotionAbsolute"), QVariant::fromValue(sessionHandle), options,
					 stream, x, y);
}



QDBusPendingCall OrgFreedesktopPortalRemoteDesktopInterface::NotifyPointerButton(const QDBusObjectPath& sessionHandle,
																				 const QVariantMap& options,
																				 int button, uint state)
{
	return asyncCall(QStringLiteral("NotifyPointerButton"), QVariant::fromValue(sessionHandle), options, button, state);
}



QDBusPendingCall OrgFreedesktopPortalRemoteDesktopInterface::NotifyPointerAxisDiscrete(
	const QDBusObjectPath& sessionHandle, const QVariantMap& options, uint axis, int steps)
{
	return asyncCall(QStringLiteral("NotifyPointerAxisDiscrete"), QVariant::fromValue(sessionHandle), options,
					 axis, steps);
}



QDBusPendingCall OrgFreedesktopPortalRemoteDesktopInterface::NotifyKeyboardKeysym(const QDBusObjectPath& sessionHandle,
																				  const QVariantMap& options,
																				  int keysym, uint state)
{
	return asyncCall(QStringLiteral("NotifyKeyboardKeysym"), QVariant::fromValue(sessionHandle), options, keysym, state);
}
