#include <QCoreApplication>
#include <QDir>

#include "PlatformPluginInterface.h"
#include "PlatformServiceFunctions.h"
#include "TalvoCore.h"
#include "TalvoServiceControl.h"


TalvoServiceControl::TalvoServiceControl(QWidget* parent) :
	ServiceControl(name(), filePath(), displayName(), parent)
{
}



QString TalvoServiceControl::name()
{
	return TalvoCore::platform().service().productServiceName();
}



QString TalvoServiceControl::filePath()
{
	return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QDir::separator() +
									QStringLiteral("talvo-service") + TalvoCore::executableSuffix());
}



QString TalvoServiceControl::displayName()
{
	return tr("Lumeno Service");
}



bool TalvoServiceControl::setAutostart(bool enabled)
{
	// there is nothing to set yet: registering gives the service its start mode
	if (isServiceRegistered() == false)
	{
		qInfo() << "service" << name() << "is not registered, so its start mode stays to be set when it is registered";
		return true;
	}

	using StartMode = PlatformServiceFunctions::ServiceStartMode;
	return TalvoCore::platform().service().setServiceStartMode(name(), enabled ? StartMode::Auto : StartMode::Manual);
}
