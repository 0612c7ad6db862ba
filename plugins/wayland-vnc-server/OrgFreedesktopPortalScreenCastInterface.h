// The desktop portal's ScreenCast interface: the shared monitor and the PipeWire remote.
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

class OrgFreedesktopPortalScreenCastInterface : public QDBusAbstractInterface
{
	Q_OBJECT
public:
	static constexpr const char* InterfaceName = "org.freedesktop.portal.ScreenCast";

	OrgFreedesktopPortalScreenCastInterface(const QString& service, const QString& path,
											const QDBusConnection& connection, QObject* parent = nullptr);
	~OrgFreedesktopPortalScreenCastInterface() override = default;

	QDBusPendingCall SelectSources(const QDBusObjectPath& sessionHandle, const QVariantMap& options);

	// Waits for the portal's answer.
	QDBusReply<QDBusUnixFileDescriptor> OpenPipeWireRemote(const QDBusObjectPath& sessionHandle,
														   const QVariantMap& options);

};
