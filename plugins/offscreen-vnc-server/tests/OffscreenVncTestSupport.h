// Runs the offscreen VNC server plugin on a thread, for the tests that read it with the RFB client.
#pragma once


#include <atomic>
#include <memory>

#include "PluginInterface.h"
#include "PluginTestLoader.h"
#include "RfbTestSupport.h"
#include "VncServerPluginInterface.h"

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
class ServerThread
{
public:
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
		if (m_thread->isFinished() == false)
		{
			m_thread->requestInterruption();
			m_thread->quit();
			if (m_thread->wait(QDeadlineTimer(StopTimeout)) == false)
			{
				qCritical() << "the VNC server thread does not end: leaving it running";
				(void) m_thread.release();
			}
		}
	}

	int port() const
	{
		return m_port;
	}

	QThread* thread() const
	{
		return m_thread.get();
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

	bool waitForEnd(int timeout = StopTimeout)
	{
		return m_thread->wait(QDeadlineTimer(timeout));
	}

private:
	const int m_port;
	std::atomic<int> m_result{-1};
	std::unique_ptr<QThread> m_thread;

};

}
