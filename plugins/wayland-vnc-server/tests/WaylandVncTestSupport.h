// Runs the Wayland VNC server plugin on a thread of its own against the test bench's portal and PipeWire.
#pragma once


#include <atomic>
#include <memory>

#include "PluginInterface.h"
#include "PluginTestLoader.h"
#include "PortalTestBench.h"
#include "RfbTestSupport.h"
#include "VncServerPluginInterface.h"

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
class ServerThread
{
public:
	// as VncServer::StopGracePeriod
	static constexpr int StopGracePeriod = 5000;

	ServerThread(int port, const QByteArray& password) :
		m_port(port)
	{
		auto* server = plugin();
		m_thread.reset(QThread::create([this, server, password]() {
			m_result = server->runServer(m_port, VncServerPluginInterface::Password(password)) ? 1 : 0;
		}));
		m_thread->start();
	}

	~ServerThread()
	{
		if (stop() == false)
		{
			qCritical() << "the VNC server thread does not end: leaving it running";
			(void) m_thread.release();
		}
	}

	bool stop()
	{
		if (m_thread->isFinished())
		{
			return true;
		}
		m_thread->requestInterruption();
		m_thread->quit();
		return m_thread->wait(QDeadlineTimer(StopGracePeriod));
	}

	int port() const
	{
		return m_port;
	}

	bool waitUntilListening() const
	{
		return waitForListening(m_port, int(loopbackAddresses().size()));
	}

	// -1 while runServer runs, else its result
	int result() const
	{
		return m_result;
	}

	bool waitForEnd(int timeout = StopGracePeriod)
	{
		return m_thread->wait(QDeadlineTimer(timeout));
	}

private:
	const int m_port;
	std::atomic<int> m_result{-1};
	std::unique_ptr<QThread> m_thread;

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
