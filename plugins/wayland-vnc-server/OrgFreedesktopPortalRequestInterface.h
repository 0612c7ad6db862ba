// One request object of the desktop portal: its answer arrives as the Response signal.
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusPendingCall>
#include <QVariantMap>

class OrgFreedesktopPortalRequestInterface : public QDBusAbstractInterface
{
	Q_OBJECT
public:
	static constexpr const char* InterfaceName = "org.freedesktop.portal.Request";

	OrgFreedesktopPortalRequestInterface(const QString& service, const QString& path,
										 const QDBusConnection& connection, QObject* parent = nullptr);
	~OrgFreedesktopPortalRequestInterface() override = default;

	QDBusPendingCall Close();

Q_SIGNALS:
	void Response(uint response, const QVariantMap& results);

};
