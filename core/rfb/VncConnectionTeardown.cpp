#include <QDeadlineTimer>
#include <QMutexLocker>

#include "VncConnection.h"
#include "VncConnectionTeardown.h"


QAtomicPointer<VncConnectionTeardown> VncConnectionTeardown::s_forCore;


VncConnectionTeardown::VncConnectionTeardown(QObject* parent) :
	QObject(parent)
{
}



VncConnectionTeardown::~VncConnectionTeardown()
{
	// a connection deleted here may let go of others in turn
	for (;;)
	{
		std::map<VncConnection*, std::unique_ptr<VncConnection>> connections;
		{
			QMutexLocker locker(&m_mutex);
			connections.swap(m_connections);
		}
		if (connections.empty())
		{
			break;
		}

		for (const auto& entry : connections)
		{
			entry.second->detachFromTeardown();
		}
		// all threads wind down at once; each deletion then waits for its own within the usual bound
		for (const auto& entry : connections)
		{
			entry.second->stop();
		}
	}
}



void VncConnectionTeardown::adopt(VncConnection* connection)
{
	if (connection == nullptr)
	{
		return;
	}

	connection->stop();

	{
		QMutexLocker locker(&m_mutex);
		// a connection let go twice is held once
		if (m_connections.try_emplace(connection, connection).second == false)
		{
			return;
		}
	}

	if (connection->attachToTeardown(this) == false)
	{
		runEnded(connection);
	}
}



int VncConnectionTeardown::count() const
{
	QMutexLocker locker(&m_mutex);
	return int(m_connections.size());
}



void VncConnectionTeardown::runEnded(VncConnection* connection)
{
	QMetaObject::invokeMethod(this, [this, connection]() { release(connection); }, Qt::QueuedConnection);
}



void VncConnectionTeardown::release(VncConnection* connection)
{
	std::unique_ptr<VncConnection> owned;
	{
		QMutexLocker locker(&m_mutex);
		const auto it = m_connections.find(connection);
		if (it == m_connections.end())
		{
			return;
		}
		owned = std::move(it->second);
		m_connections.erase(it);
	}

	// the thread tells its end just before it returns: a short wait, and no warning of the deletion's own
	owned->wait(QDeadlineTimer(owned->threadWaitBound()));
	owned.reset();
}
