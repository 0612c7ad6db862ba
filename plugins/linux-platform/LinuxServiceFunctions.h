// System services on Linux: read-only queries to systemd; installing and running services is not available yet.
#pragma once

#include "PlatformServiceFunctions.h"

class LinuxServiceFunctions : public PlatformServiceFunctions
{
public:
	static constexpr int SystemctlTimeout = 10000;
	static constexpr int MaxServiceNameLength = 256;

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

	// Unit names as systemd accepts them; anything else never reaches systemctl.
	static bool isValidServiceName(const QString& name);

private:
	static QString systemctlProgram();

};
