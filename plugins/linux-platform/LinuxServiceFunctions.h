// System services on Linux through systemd; the service itself runs in the foreground and supervises the servers.
#pragma once

#include "PlatformServiceFunctions.h"

class LinuxServiceFunctions : public PlatformServiceFunctions
{
public:
	static constexpr int SystemctlTimeout = 10000;
	// starting and stopping wait for the service, which stops its servers first
	static constexpr int ServiceControlTimeout = 60000;
	static constexpr int MaxServiceNameLength = 256;
	static constexpr int MaxUnitValueLength = 4096;

	// the directory meant for the administrator's units
	static constexpr auto DefaultUnitDirectory = "/etc/systemd/system";

	// Unit files go to the directory meant for the administrator's units unless told otherwise.
	explicit LinuxServiceFunctions(const QString& unitDirectory = QLatin1String(DefaultUnitDirectory));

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

	// The unit that runs the program as a service; empty when a value would not survive as one line.
	static QString unitFileContent(const QString& filePath, const QString& displayName);

	static QString unitName(const QString& name);

private:
	bool runSystemctl(const QStringList& arguments, int timeout = SystemctlTimeout);
	QString unitFilePath(const QString& name) const;

	static QString systemctlProgram();
	static QString escapeUnitValue(const QString& value);

	const QString m_unitDirectory;

};
