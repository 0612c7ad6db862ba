// The Windows services of the product and of others, through the service control manager, and running
// the calling process as a service.
#pragma once

#include "PlatformServiceFunctions.h"

class WindowsServiceFunctions : public PlatformServiceFunctions
{
public:
	QString productServiceName() override;
	bool isServiceInstalled(const QString& name) override;
	bool isServiceActive(const QString& name) override;
	bool startNamedService(const QString& name) override;
	bool stopNamedService(const QString& name) override;
	bool installService(const QString& name, const QString& filePath,
						ServiceStartMode startMode, const QString& displayName) override;
	bool removeService(const QString& name) override;
	bool setServiceStartMode(const QString& name, ServiceStartMode startMode) override;
	bool runAsService(const QString& name, const ServiceMainEntry& serviceMain) override;
	void superviseServers() override;

	// the Windows start type of a start mode; anything but manual and automatic start disables
	static int windowsStartType(ServiceStartMode startMode);

};
