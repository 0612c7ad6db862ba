#include <QtEndian>

#include "TalvoCore.h"
#include "VariantArrayMessage.h"

namespace {

// Reads up to count bytes, growing the result only as data really arrives, so an
// announced length never makes us allocate it before the peer has sent it.
QByteArray readUpTo(QIODevice* device, qint64 count)
{
	static constexpr qint64 ChunkSize = 64 * 1024;

	QByteArray data;
	while (data.size() < count)
	{
		const auto chunk = device->read(qMin(ChunkSize, count - data.size()));
		if (chunk.isEmpty())
		{
			break;
		}
		data.append(chunk);
	}
	return data;
}

}


VariantArrayMessage::VariantArrayMessage(QIODevice* device, quint32 maximumSize) :
	m_buffer(),
	m_stream(&m_buffer),
	m_device(device),
	m_maximumSize(qMin(maximumSize, MaxMessageSize))
{
	m_buffer.open(QBuffer::ReadWrite);
}



bool VariantArrayMessage::send()
{
	const auto& payload = m_buffer.data();
	const auto size = quint64(payload.size());

	if (size > MaxMessageSize)
	{
		qCritical() << "refusing to send oversized variant message" << size;
		return false;
	}

	if (m_device == nullptr)
	{
		return false;
	}

	const auto sizeBE = qToBigEndian(quint32(size));
	if (m_device->write(reinterpret_cast<const char*>(&sizeBE), sizeof(sizeBE)) != qint64(sizeof(sizeBE)))
	{
		return false;
	}

	return m_device->write(payload) == qint64(size);
}



bool VariantArrayMessage::isReadyForReceive()
{
	if (m_device == nullptr)
	{
		return false;
	}

	const auto header = m_device->peek(sizeof(quint32));
	if (header.size() < qsizetype(sizeof(quint32)))
	{
		return false;
	}

	const auto size = qFromBigEndian<quint32>(header.constData());
	if (size > m_maximumSize)
	{
		qWarning() << "invalid variant message size" << size << "- the limit is" << m_maximumSize;
		m_device->close();
		return false;
	}

	return m_device->bytesAvailable() >= qint64(size) + qint64(sizeof(quint32));
}



bool VariantArrayMessage::receive()
{
	if (m_device == nullptr)
	{
		return false;
	}

	const auto header = readUpTo(m_device, sizeof(quint32));
	if (header.size() != qsizetype(sizeof(quint32)))
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "could not read message size!";
		}
		return false;
	}

	const auto size = qFromBigEndian<quint32>(header.constData());
	if (size > m_maximumSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "invalid message size" << size;
		}
		m_device->close();
		return false;
	}

	auto payload = readUpTo(m_device, size);
	if (payload.size() != qsizetype(size))
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "could not read message data!";
		}
		return false;
	}

	m_buffer.close();
	m_buffer.setData(payload);
	m_buffer.open(QBuffer::ReadOnly);
	m_stream.resetStatus();

	return true;
}
