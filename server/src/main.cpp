// talvo-server: makes one user session reachable for consoles.
#include <QGuiApplication>

#include "ComputerControlServer.h"
#include "TalvoCore.h"


int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();

	auto* application = new QGuiApplication(argc, argv);
	QGuiApplication::setDesktopFileName(QStringLiteral("io.talvo.talvo-server"));

	auto* core = new TalvoCore(application, TalvoCore::Component::Server, QStringLiteral("Server"));

	auto* server = new ComputerControlServer(core);

	int result = -1;
	if (server->start())
	{
		result = core->exec();
	}
	else
	{
		qCritical() << "Failed to start server";
	}

	delete server;
	delete core;
	delete application;

	return result;
}
