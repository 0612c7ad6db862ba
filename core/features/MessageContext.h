// Identifies the console connection a server-side feature message came from.
#pragma once

#include <QIODevice>
#include <QPointer>

class MessageContext
{
public:
	MessageContext() = default;

	explicit MessageContext(QIODevice* ioDevice, QObject* connection = nullptr) :
		m_ioDevice(ioDevice),
		m_connection(connection)
	{
	}

	QIODevice* ioDevice() const
	{
		return m_ioDevice;
	}

	QObject* connection() const
	{
		return m_connection;
	}

private:
	QPointer<QIODevice> m_ioDevice;
	QPointer<QObject> m_connection;

};
