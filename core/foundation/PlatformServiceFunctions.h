// Operating-system service management and the supervision of the servers.
#pragma once

#include <QObject>
#include <functional>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT PlatformServiceFunctions
{
	Q_GADGET
public:
	enum class ServiceStartMode {
		Disabled,
		Manual,
		Auto
	};
	Q_ENUM(ServiceStartMode)

	using ServiceMainEntry = std::function<void()>;

	virtual ~PlatformServiceFunctions() = default;

	virtual QString productServiceName() = 0;
	virtual bool isServiceInstalled(const QString& name) = 0;
	virtual bool isServiceActive(const QString& name) = 0;
	virtual bool startNamedService(const QString& name) = 0;
	virtual bool stopNamedService(const QString& name) = 0;
	virtual bool installService(const QString& name, const QString& filePath,
								ServiceStartMode startMode, const QString& displayName) = 0;
	virtual bool removeService(const QString& name) = 0;
	virtual bool setServiceStartMode(const QString& name, ServiceStartMode startMode) = 0;
	virtual bool runAsService(const QString& name, const ServiceMainEntry& serviceMain) = 0;
	virtual void superviseServers() = 0;

};
