#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QtDebug>

#include "VncEvent.h"
#include "VncEventQueue.h"


VncEventQueue::VncEventQueue(std::function<bool()> stopRequested) :
	m_stopRequested(std::move(stopRequested)),
	// without it queued events wait for the end of the pass's wait for server messages
	m_wakeUpDescriptor(NativeSocket::createWakeUpDescriptor())
{
	if (m_wakeUpDescriptor < 0)
	{
		qWarning() << "no event descriptor, queued events wait for the connection's next pass: error"
				   << NativeSocket::lastError();
	}
}



VncEventQueue::~VncEventQueue()
{
	clear();

	if (m_wakeUpDescriptor >= 0)
	{
		NativeSocket::close(m_wakeUpDescriptor);
	}
}



void VncEventQueue::enqueue(VncEvent* event)
{
	{
		QMutexLocker locker(&m_mutex);
		m_queue.enqueue(event);
	}

	wakeUp();
}



bool VncEventQueue::isEmpty() const
{
	QMutexLocker locker(&m_mutex);
	return m_queue.isEmpty();
}



void VncEventQueue::clear()
{
	QMutexLocker locker(&m_mutex);
	qDeleteAll(m_queue);
	m_queue.clear();
}



void VncEventQueue::wakeUp()
{
	{
		QMutexLocker locker(&m_mutex);
		m_wakeUp.wakeAll();
	}

	if (m_wakeUpDescriptor >= 0)
	{
		NativeSocket::wakeUp(m_wakeUpDescriptor);
	}
}



void VncEventQueue::send(rfbClient* client)
{
	QMutexLocker locker(&m_mutex);

	while (m_queue.isEmpty() == false)
	{
		// an event leaves the queue only once it is written out: whoever waits for an empty queue
		// before closing the connection must not cut it off in the middle
		auto* event = m_queue.head();
		locker.unlock();

		if (m_stopRequested() == false && client != nullptr)
		{
			event->fire(client);
		}

		locker.relock();
		m_queue.dequeue();
		delete event;
	}
}



void VncEventQueue::sleep(int milliseconds)
{
	wait(milliseconds, false);
}



void VncEventQueue::pause(int milliseconds)
{
	wait(milliseconds, true);
}



void VncEventQueue::wait(int milliseconds, bool untilQueued)
{
	QMutexLocker locker(&m_mutex);
	if (m_stopRequested() == false && (untilQueued == false || m_queue.isEmpty()))
	{
		m_wakeUp.wait(&m_mutex, QDeadlineTimer(milliseconds));
	}
}
