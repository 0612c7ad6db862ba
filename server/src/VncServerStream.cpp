#include <cstring>

#include "VncServerStream.h"


VncServerStream::VncServerStream(QIODevice* writeTarget, QObject* parent) :
	QIODevice(parent),
	m_writeTarget(writeTarget)
{
	open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}



void VncServerStream::feed(const QByteArray& data, bool relayed)
{
	if (data.isEmpty())
	{
		return;
	}

	m_chunks.append(data);
	m_available += data.size();

	if (relayed == false)
	{
		m_unrelayed += data.size();
	}
}



QByteArray VncServerStream::takeUnrelayed()
{
	// the unrelayed bytes are the last ones, and the engine may have peeked them into its buffer
	const auto count = qMin(m_unrelayed, bytesAvailable());
	m_unrelayed = 0;
	if (count <= 0)
	{
		return {};
	}

	return peek(bytesAvailable()).right(count);
}



void VncServerStream::markUnconsumedAsUnrelayed()
{
	m_unrelayed = bytesAvailable();
}



qint64 VncServerStream::readData(char* data, qint64 maxSize)
{
	qint64 count = 0;

	while (count < maxSize && m_chunks.isEmpty() == false)
	{
		const auto& chunk = m_chunks.constFirst();
		const auto size = qMin(maxSize - count, qint64(chunk.size() - m_offset));
		std::memcpy(data + count, chunk.constData() + m_offset, size_t(size));
		count += size;
		m_offset += size;
		if (m_offset >= chunk.size())
		{
			m_chunks.removeFirst();
			m_offset = 0;
		}
	}

	m_available -= count;

	return count;
}



qint64 VncServerStream::skipData(qint64 maxSize)
{
	qint64 count = 0;

	while (count < maxSize && m_chunks.isEmpty() == false)
	{
		const auto chunkRest = qint64(m_chunks.constFirst().size() - m_offset);
		const auto size = qMin(maxSize - count, chunkRest);
		count += size;
		m_offset += size;
		if (size == chunkRest)
		{
			m_chunks.removeFirst();
			m_offset = 0;
		}
	}

	m_available -= count;

	return count;
}



qint64 VncServerStream::writeData(const char* data, qint64 size)
{
	return m_writeTarget->write(data, size);
}
