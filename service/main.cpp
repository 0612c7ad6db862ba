// talvo-service: sets up the core as the service component and hands over to the platform's service functions.
#include <QCoreApplication>

#include "PlatformPluginInterface.h"
#include "PlatformServiceFunctions.h"
#include "TalvoCore.h"

int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();

	auto* app = new QCoreApplication(argc, argv);
	auto* core = new TalvoCore(app, TalvoCore::Component::Service, QStringLiteral("Service"));

	auto& serviceFunctions = TalvoCore::platform().service();

	const auto ran = serviceFunctions.runAsService(serviceFunctions.productServiceName(),
												   [&serviceFunctions]() { serviceFunctions.superviseServers(); });

	delete core;
	delete app;

	return ran ? 0 : -1;
}
