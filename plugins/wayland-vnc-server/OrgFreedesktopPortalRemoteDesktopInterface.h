// The desktop portal's RemoteDesktop interface: the session, its devices and the input notifications.
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QVariantMap>

class OrgFreedesktopPortalRemoteDesktopInterface : public QDBusAbstractInterface
{
	Q_OBJECT
public:
	static constexpr const char* InterfaceName = "org.freedesktop.portal.RemoteDesktop";

	OrgFreedesktopPortalRemoteDesktopInterface(const QString& service, const QString& path,
											   const QDBusConnection& connection, QObject* parent = nullptr);
	~OrgFreedesktopPortalRemoteDesktopInterface() override = default;

	QDBusPendingCall CreateSession(const QVariantMap& options);
	QDBusPendingCall SelectDevices(const QDBusObjectPath& sessionHandle, const QVariantMap& options);
	QDBusPendingCall Start(const QDBusObjectPath& sessionHandle, const QString& parentWindow, const QVariantMap& options);
	QDBusPendingCall NotifyPointerMotionAbsolute(const QDBusObjectPath& sessionHandle, const QVariantMap& options,
												 uint stream, double x, double y);
	QDBusPendingCall NotifyPointerButton(const QDBusObjectPath& sessionHandle, const QVariantMap& options,
										 int button, uint state);
	QDBusPendingCall NotifyPointerAxisDiscrete(const QDBusObjectPath& sessionHandle, const QVariantMap& options,
											   uint axis, int steps);
	QDBusPendingCall NotifyKeyboardKeysym(const QDBusObjectPath& sessionHandle, const QVariantMap& options,
										  int keysym, uint state);

};
