// One session object of the desktop portal, which the client closes when it is done.
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusPendingCall>

class OrgFreedesktopPortalSessionInterface : public QDBusAbstractInterface
{
	Q_OBJECT
public:
	static constexpr const char* InterfaceName = "org.freedesktop.portal.Session";

	OrgFreedesktopPortalSessionInterface(const QString& service, const QString& path,
										 const QDBusConnection& connection, QObject* parent = nullptr);
	~OrgFreedesktopPortalSessionInterface() override = default;

	QDBusPendingCall Close();

};
