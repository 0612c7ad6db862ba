// Runs the offscreen VNC server plugin on a thread, for the tests that read it with the RFB client.
#pragma once

#include "PluginInterface.h"
#include "PluginTestLoader.h"
#include "RfbTestSupport.h"
#include "VncServerPluginInterface.h"
#include "VncServerPluginThread.h"

namespace OffscreenVncTest {

using namespace RfbTestSupport;

inline QString pluginFilePath()
{
	return PluginTestLoader::pluginFilePath(QStringLiteral("offscreen-vnc-server"));
}

inline QObject* pluginObject()
{
	return PluginTestLoader::pluginObject(QStringLiteral("offscreen-vnc-server"));
}

inline VncServerPluginInterface* plugin()
{
	return qobject_cast<VncServerPluginInterface*>(pluginObject());
}

// One runServer call on a thread of its own.
class ServerThread : public VncServerPluginThread
{
public:
	ServerThread(int port, const QByteArray& password) :
		VncServerPluginThread(plugin(), port, password, StopTimeout)
	{
	}
};

}
