#include <QCoreApplication>

#include "CommandLineIO.h"
#include "ShutdownSignal.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WebgateConfigurationPage.h"
#include "WebgateHttpServer.h"
#include "WebgatePlugin.h"

WebgatePlugin::WebgatePlugin(QObject* parent) :
	QObject(parent),
	m_configuration(&TalvoCore::config()),
	m_serverThread(this),
	m_commands({
		{QStringLiteral("runserver"), tr("Run Webgate server")},
	})
{
	m_serverThread.setObjectName(QStringLiteral("Webgate server"));

	if (TalvoCore::component() == TalvoCore::Component::Service && m_configuration.httpServerEnabled())
	{
		connect(TalvoCore::instance(), &TalvoCore::initialized, this, &WebgatePlugin::startServerThread);
	}
}



WebgatePlugin::~WebgatePlugin()
{
	if (m_serverThread.isRunning())
	{
		// the server dies in its own thread, after its handlers ended; then the thread ends
		QMetaObject::invokeMethod(m_server, [this]() {
			delete m_server;
			m_server = nullptr;
			m_serverThread.quit();
		}, Qt::QueuedConnection);
		m_serverThread.wait();
	}
	else
	{
		delete m_server;
		m_server = nullptr;
	}
}



ConfigurationPage* WebgatePlugin::newConfigurationPage()
{
	return new WebgateConfigurationPage(m_configuration);
}



CommandLinePluginInterface::RunResult WebgatePlugin::handle_runserver(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	// before the start, so that a service manager stopping the server early still gets an orderly end
	ShutdownSignal shutdownSignal;
	connect(&shutdownSignal, &ShutdownSignal::received, this, [](int signalNumber) {
		qInfo() << "Webgate server shutdown on signal" << signalNumber;
		QCoreApplication::quit();
	});

	m_server = new WebgateHttpServer(m_configuration);
	if (m_server->start() == false)
	{
		CommandLineIO::error(tr("Failed to start Webgate server at port %1").arg(m_configuration.httpServerPort()));
		return Failed;
	}

	CommandLineIO::info(tr("Webgate server running at port %1").arg(m_configuration.httpServerPort()));

	const auto result = TalvoCore::instance()->exec();

	// running handlers end and the port is closed before the core goes
	delete m_server;
	m_server = nullptr;

	return result == 0 ? Successful : Failed;
}



void WebgatePlugin::startServerThread()
{
	m_server = new WebgateHttpServer(m_configuration);
	m_server->moveToThread(&m_serverThread);
	connect(&m_serverThread, &QThread::started, m_server, &WebgateHttpServer::start);
	m_serverThread.start(QThread::InheritPriority);
}
