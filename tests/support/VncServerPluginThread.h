// One runServer call of a VNC server plugin on a thread of its own, stopped as talvo-server stops it:
// asked to stop, its event loop told to quit, then waited for within the stop time-out.
#pragma once

#include <QDeadlineTimer>
#include <QDebug>
#include <QThread>

#include <atomic>
#include <memory>

#include "RfbTestSupport.h"
#include "VncServerPluginInterface.h"

class VncServerPluginThread
{
public:
	VncServerPluginThread(VncServerPluginInterface* server, int port, const QByteArray& password, int stopTimeout) :
		m_port(port),
		m_stopTimeout(stopTimeout)
	{
		m_thread.reset(QThread::create([this, server, password]() {
			m_result = server->runServer(m_port, VncServerPluginInterface::Password(password)) ? 1 : 0;
		}));
		m_thread->start();
	}

	~VncServerPluginThread()
	{
		if (stop() == false)
		{
			qCritical() << "the VNC server thread does not end: leaving it running";
			(void) m_thread.release();
		}
	}

	VncServerPluginThread(const VncServerPluginThread&) = delete;
	VncServerPluginThread& operator=(const VncServerPluginThread&) = delete;

	bool stop()
	{
		if (m_thread->isFinished())
		{
			return true;
		}
		m_thread->requestInterruption();
		m_thread->quit();
		return m_thread->wait(QDeadlineTimer(m_stopTimeout));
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
		return RfbTestSupport::waitForListening(m_port, int(RfbTestSupport::loopbackAddresses().size()));
	}

	// -1 while runServer runs, else its result
	int result() const
	{
		return m_result;
	}

	// within the stop time-out
	bool waitForEnd()
	{
		return waitForEnd(m_stopTimeout);
	}

	bool waitForEnd(int timeout)
	{
		return m_thread->wait(QDeadlineTimer(timeout));
	}

private:
	const int m_port;
	const int m_stopTimeout;
	std::atomic<int> m_result{-1};
	std::unique_ptr<QThread> m_thread;

};
