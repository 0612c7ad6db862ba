// A Web API connection whose computer control interface stays locked as long as this object holds it, so
// that a handler reads the interface's state consistently and no way out of it keeps the lock.
#pragma once

#include <utility>

#include "WebgateConnection.h"

class WebgateLockedConnection
{
public:
	WebgateLockedConnection() = default;

	explicit WebgateLockedConnection(WebgateConnectionPointer connection) :
		m_connection(std::move(connection))
	{
		if (m_connection)
		{
			m_connection->controlInterface()->lock();
			m_locked = true;
		}
	}

	~WebgateLockedConnection()
	{
		unlock();
	}

	WebgateLockedConnection(WebgateLockedConnection&& other) noexcept :
		m_connection(std::move(other.m_connection)),
		m_locked(std::exchange(other.m_locked, false))
	{
	}

	WebgateLockedConnection& operator=(WebgateLockedConnection&& other) noexcept
	{
		if (this != &other)
		{
			unlock();
			m_connection = std::move(other.m_connection);
			m_locked = std::exchange(other.m_locked, false);
		}
		return *this;
	}

	WebgateLockedConnection(const WebgateLockedConnection&) = delete;
	WebgateLockedConnection& operator=(const WebgateLockedConnection&) = delete;

	bool isNull() const
	{
		return m_connection.isNull();
	}

	WebgateConnection* operator->() const
	{
		return m_connection.data();
	}

	// Ends the lock before this object goes; the connection stays referenced.
	void unlock()
	{
		if (m_locked)
		{
			m_locked = false;
			m_connection->controlInterface()->unlock();
		}
	}

private:
	WebgateConnectionPointer m_connection;
	bool m_locked{false};

};
