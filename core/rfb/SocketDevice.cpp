#include "SocketDevice.h"


SocketDevice::SocketDevice(SocketDispatcher dispatcher, void* user, QObject* parent) :
	QIODevice(parent),
	m_dispatcher(dispatcher),
	m_user(user)
{
	// unbuffered: bytes the dispatcher delivered must never wait in a buffer the owner cannot see
	QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}



qint64 SocketDevice::readData(char* data, qint64 maxSize)
{
	return m_dispatcher != nullptr ? m_dispatcher(data, maxSize, SocketOperation::Read, m_user) : 0;
}



qint64 SocketDevice::writeData(const char* data, qint64 size)
{
	// the dispatcher's signature serves both directions; a write never changes the buffer
	return m_dispatcher != nullptr ? m_dispatcher(const_cast<char*>(data), size, SocketOperation::Write, m_user) : 0;
}
