#include <QMutexLocker>
#include <QtDebug>

#include "WatchedSocket.h"


WatchedSocket::~WatchedSocket()
{
	close();
}



void WatchedSocket::watch(NativeSocket::Descriptor socket)
{
	QMutexLocker locker(&m_mutex);
	m_socket = NativeSocket::duplicate(socket);
	if (m_socket == NativeSocket::Invalid)
	{
		qWarning() << "could not watch the connection's socket, a stop waits for its time-outs, error"
				   << NativeSocket::lastError();
	}
}



void WatchedSocket::close()
{
	QMutexLocker locker(&m_mutex);
	if (m_socket >= 0)
	{
		NativeSocket::close(m_socket);
		m_socket = NativeSocket::Invalid;
	}
	m_sendingFinished = 0;
}



void WatchedSocket::shutdown()
{
	QMutexLocker locker(&m_mutex);
	if (m_socket >= 0)
	{
		NativeSocket::shutdown(m_socket);
	}
}



void WatchedSocket::shutdownSending()
{
	QMutexLocker locker(&m_mutex);
	if (m_socket >= 0)
	{
		m_sendingFinished = 1;
		NativeSocket::shutdownSending(m_socket);
	}
}



bool WatchedSocket::hasUnacknowledgedData() const
{
	QMutexLocker locker(&m_mutex);
	return m_socket >= 0 && NativeSocket::hasUnacknowledgedData(m_socket);
}
