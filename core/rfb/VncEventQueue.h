// The input and messages that wait for a connection thread, and the wake-up that ends the thread's waits as soon
// as one is queued or the connection stops.
#pragma once

#include <QMutex>
#include <QQueue>
#include <QWaitCondition>

#include <functional>

#include "NativeSocket.h"
#include "TalvoCoreExport.h"

typedef struct _rfbClient rfbClient;

class VncEvent;

class TALVO_CORE_EXPORT VncEventQueue
{
public:
	// Once the connection stops, nothing is sent any more and no wait begins.
	explicit VncEventQueue(std::function<bool()> stopRequested);
	~VncEventQueue();

	VncEventQueue(const VncEventQueue&) = delete;
	VncEventQueue& operator=(const VncEventQueue&) = delete;

	// Any thread; takes the event and wakes the connection thread.
	void enqueue(VncEvent* event);
	// An event counts as queued until it is written out.
	bool isEmpty() const;
	void clear();

	// Ends the connection thread's current wait, also its wait for the server or for a connect.
	void wakeUp();

	// What the connection thread waits on besides the server's socket; invalid when there is none, and then
	// queued events wait for the end of that wait.
	NativeSocket::Descriptor wakeUpDescriptor() const
	{
		return m_wakeUpDescriptor;
	}

	// The connection thread's own from here on.

	// Fires each queued event at the client (none once the connection stops or without a client).
	void send(rfbClient* client);
	// Waits up to the time, ended early by a wake-up.
	void sleep(int milliseconds);
	// The same, unless an event waits already: its wake-up came before this wait.
	void pause(int milliseconds);

private:
	void wait(int milliseconds, bool untilQueued);

	const std::function<bool()> m_stopRequested;
	NativeSocket::Descriptor m_wakeUpDescriptor{NativeSocket::Invalid};

	mutable QMutex m_mutex;
	QQueue<VncEvent*> m_queue;
	QWaitCondition m_wakeUp;

};
