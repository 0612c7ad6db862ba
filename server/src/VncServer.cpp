#include <cstdlib>

#include "AuthenticationCredentials.h"
#include "CryptoCore.h"
#include "PlatformPluginInterface.h"
#include "PlatformSessionFunctions.h"
#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncServer.h"


VncServer::VncServer(QObject* parent) :
	QThread(parent)
{
	const auto sessionType = TalvoCore::platform().sessions().ownSessionType();

	// a new password on every start, never stored in the configuration nor logged
	const auto password = CryptoCore::generateChallenge().toBase64().left(InternalPasswordLength);
	TalvoCore::authenticationCredentials().setInternalVncServerPassword(password);

	choosePlugin(sessionType);
}



VncServer::~VncServer()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "destroying VNC server thread";
	}

	stop();
}



int VncServer::serverBasePort() const
{
	if (m_plugin && m_plugin->requiredPort() > 0)
	{
		return m_plugin->requiredPort();
	}

	return TalvoCore::config().vncServerPort();
}



int VncServer::serverPort() const
{
	return serverBasePort() + TalvoCore::sessionId();
}



VncServer::Password VncServer::password() const
{
	if (m_plugin && m_plugin->requiredPassword().isEmpty() == false)
	{
		return m_plugin->requiredPassword();
	}

	return TalvoCore::authenticationCredentials().internalVncServerPassword();
}



void VncServer::prepare()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "preparing VNC server";
	}

	if (m_plugin)
	{
		m_plugin->prepare();
	}
}



void VncServer::stop()
{
	if (isRunning() == false)
	{
		return;
	}

	requestInterruption();
	quit();

	if (wait(StopGracePeriod))
	{
		return;
	}

	// Ending the thread forcibly could leave a lock held or the heap half changed, and destroying its object
	// while it runs aborts the process; the teardown would also unload the plugin under it. What is left
	// is to end the process here, before anything the plugin may still use goes away.
	qCritical() << "VNC server plugin did not stop within" << StopGracePeriod << "ms - ending the process with code"
				<< StuckPluginExitCode;
	std::_Exit(StuckPluginExitCode);
}



void VncServer::run()
{
	if (m_plugin == nullptr)
	{
		m_failed = true;
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "running";
	}

	if (m_plugin->requiredPort() > 0)
	{
		TalvoCore::config().vncServerPortProperty().setVariantValue(m_plugin->requiredPort());
	}

	if (m_plugin->requiredPassword().isEmpty() == false)
	{
		TalvoCore::authenticationCredentials().setInternalVncServerPassword(m_plugin->requiredPassword());
	}

	if (m_plugin->runServer(serverBasePort() + TalvoCore::sessionId(), password()) == false)
	{
		qCritical() << "An error occurred while running the VNC server plugin";
		m_failed = true;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "finished";
	}
}



void VncServer::choosePlugin(const QString& sessionType)
{
	const auto configuredPlugin = TalvoCore::config().vncServerPlugin();

	QList<VncServerPluginInterface*> defaultPlugins;

	for (auto* object : TalvoCore::pluginManager().pluginObjects())
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(object);
		auto* vncServerPluginInterface = qobject_cast<VncServerPluginInterface*>(object);
		if (pluginInterface == nullptr || vncServerPluginInterface == nullptr)
		{
			continue;
		}

		const auto sessionTypes = vncServerPluginInterface->sessionTypes();
		if (sessionTypes.isEmpty() == false && sessionTypes.contains(sessionType, Qt::CaseInsensitive) == false)
		{
			continue;
		}

		if (pluginInterface->uid() == configuredPlugin)
		{
			m_plugin = vncServerPluginInterface;
		}
		else if (pluginInterface->flags().testFlag(Plugin::PluginFlag::ProvidesDefaultImplementation))
		{
			defaultPlugins.append(vncServerPluginInterface);
		}
	}

	if (m_plugin == nullptr && defaultPlugins.isEmpty() == false)
	{
		m_plugin = defaultPlugins.first();
	}

	if (m_plugin == nullptr)
	{
		qCritical() << "no VNC server plugins found!";
	}
}
