// talvo-server: makes one user session reachable for consoles.
#include <QGuiApplication>

#include "ComputerControlServer.h"
#include "ShutdownSignal.h"
#include "TalvoCore.h"


int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();

	auto* application = new QGuiApplication(argc, argv);
	QGuiApplication::setDesktopFileName(QStringLiteral("io.talvo.talvo-server"));

	// before anything that takes time, so that a service stopping the server early finds it listening
	auto* shutdownSignal = new ShutdownSignal;

	auto* core = new TalvoCore(application, TalvoCore::Component::Server, QStringLiteral("Server"));

	auto* server = new ComputerControlServer(core);

	bool shuttingDown = false;
	QObject::connect(shutdownSignal, &ShutdownSignal::received, application, [&shuttingDown](int signalNumber) {
		if (shuttingDown == false)
		{
			qInfo() << "Server shutdown on signal" << signalNumber;
			shuttingDown = true;
		}
		QCoreApplication::quit();
	});

	int result = -1;
	if (server->start())
	{
		// a signal handled while the core came up has asked to quit before the loop ran
		result = shuttingDown ? 0 : core->exec();
	}
	else
	{
		qCritical() << "Failed to start server";
	}

	// the VNC server thread, the consoles' connections and the workers end here
	delete server;

	if (shuttingDown)
	{
		qInfo() << "Server shutdown complete";
	}

	delete core;
	delete shutdownSignal;
	delete application;

	return result;
}
