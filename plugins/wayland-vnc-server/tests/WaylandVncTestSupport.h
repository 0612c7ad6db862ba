// Runs the Wayland VNC server plugin on a thread of its own against the test bench's portal and PipeWire.
#pragma once

#include "PluginInterface.h"
#include "PluginTestLoader.h"
#include "PortalTestBench.h"
#include "RfbTestSupport.h"
#include "VncServerPluginInterface.h"
#include "VncServerPluginThread.h"

namespace WaylandVncTest {

using namespace RfbTestSupport;

inline QString pluginFilePath()
{
	return PluginTestLoader::pluginFilePath(QStringLiteral("wayland-vnc-server"));
}

inline QObject* pluginObject()
{
	return PluginTestLoader::pluginObject(QStringLiteral("wayland-vnc-server"));
}

inline VncServerPluginInterface* plugin()
{
	return qobject_cast<VncServerPluginInterface*>(pluginObject());
}

// One runServer call on a thread of its own, stopped as talvo-server stops it.
class ServerThread : public VncServerPluginThread
{
public:
	// as VncServer::StopGracePeriod
	static constexpr int StopGracePeriod = 5000;

	ServerThread(int port, const QByteArray& password) :
		VncServerPluginThread(plugin(), port, password, StopGracePeriod)
	{
	}
};

// Sends the test producer's picture until the client reports that it saw it.
inline bool sendUntilSeen(PortalTest::Producer& producer, ClientRun& client, const QByteArray& report,
						  int timeout = ClientTimeout)
{
	const QDeadlineTimer deadline(timeout);
	while (deadline.hasExpired() == false)
	{
		if (producer.command("send") == false)
		{
			return false;
		}
		if (client.waitForReport(report, 200))
		{
			return true;
		}
	}
	return false;
}

}
