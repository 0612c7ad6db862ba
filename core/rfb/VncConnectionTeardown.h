// The owner of the connections that their users let go: it stops each at once, deletes it on its own thread once
// the connection thread has ended, and at its own end stops and deletes those still running. The core holds it
// and goes after it, so no connection thread outlives what it uses.
#pragma once

#include <QAtomicPointer>
#include <QMutex>
#include <QObject>

#include <map>
#include <memory>

#include "TalvoCoreExport.h"

class VncConnection;

class TALVO_CORE_EXPORT VncConnectionTeardown : public QObject
{
	Q_OBJECT
public:
	explicit VncConnectionTeardown(QObject* parent = nullptr);
	~VncConnectionTeardown() override;

	// Any thread: takes the connection, which nobody else may touch afterwards.
	void adopt(VncConnection* connection);

	// The connections still held.
	int count() const;

	// The teardown of the running core, which the core makes and ends; none without a core, or once the
	// core is ending.
	static VncConnectionTeardown* forCore()
	{
		return s_forCore.loadAcquire();
	}

	// The core's own.
	static void setForCore(VncConnectionTeardown* teardown)
	{
		s_forCore.storeRelease(teardown);
	}

	static VncConnectionTeardown* takeForCore()
	{
		return s_forCore.fetchAndStoreOrdered(nullptr);
	}

private:
	friend class VncConnection;

	// The connection thread at its run's end, or the adopting thread when the run had ended already (once
	// per connection): the connection goes on this object's thread.
	void runEnded(VncConnection* connection);
	void release(VncConnection* connection);

	static QAtomicPointer<VncConnectionTeardown> s_forCore;

	mutable QMutex m_mutex;
	std::map<VncConnection*, std::unique_ptr<VncConnection>> m_connections;

};
