// The Windows service of the product and the supervision of its servers. Not written yet: every operation
// logs that and fails.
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

};
