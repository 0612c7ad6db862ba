// talvo-server: makes one user session reachable for consoles.
#include <QGuiApplication>

#include "ComputerControlServer.h"
#include "ShutdownSignal.h"
#include "TalvoCore.h"


int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();

	QGuiApplication application(argc, argv);
	QGuiApplication::setDesktopFileName(QStringLiteral("io.talvo.talvo-server"));

	// before anything that takes time, so that a service stopping the server early finds it listening
	ShutdownSignal shutdownSignal;

	TalvoCore core(&application, TalvoCore::Component::Server, QStringLiteral("Server"));

	bool shuttingDown = false;
	QObject::connect(&shutdownSignal, &ShutdownSignal::received, &application, [&shuttingDown](int signalNumber) {
		if (shuttingDown == false)
		{
			qInfo() << "Server shutdown on signal" << signalNumber;
			shuttingDown = true;
		}
		QCoreApplication::quit();
	});

	int result = -1;
	{
		// the VNC server thread, the consoles' connections and the workers end with this scope
		ComputerControlServer server(&core);
		if (server.start())
		{
			// a signal handled while the core came up has asked to quit before the loop ran
			result = shuttingDown ? 0 : core.exec();
		}
		else
		{
			qCritical() << "Failed to start server";
		}
	}

	if (shuttingDown)
	{
		qInfo() << "Server shutdown complete";
	}

	return result;
}
