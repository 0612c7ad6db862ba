#include "DemoMessageQueue.h"


void DemoMessageQueue::clear()
{
	m_entries.clear();
	m_firstIndex = 0;
	m_byteCount = 0;
	m_keyFrames.clear();
}



int DemoMessageQueue::prune(qint64 now, qint64 neededIndex, qint64 incomingSize)
{
	const auto end = qMin(neededIndex, endIndex());

	while (m_firstIndex < end && (now - m_entries.constFirst().arrivalTime >= m_times.retention ||
								  m_byteCount + incomingSize > retentionLimit()))
	{
		removeFirst();
	}

	int needed = 0;
	while (m_entries.isEmpty() == false && m_byteCount + incomingSize > m_memoryLimit)
	{
		removeFirst();
		++needed;
	}
	return needed;
}



bool DemoMessageQueue::append(qint64 now, const QByteArray& message)
{
	if (m_entries.isEmpty() == false && now - m_entries.constFirst().arrivalTime > m_times.maximumLag)
	{
		return false;
	}

	m_entries.append({now, message});
	m_byteCount += message.size();

	return true;
}



void DemoMessageQueue::markKeyFrame()
{
	if (m_keyFrames.isEmpty() || m_keyFrames.constLast() != endIndex())
	{
		m_keyFrames.append(endIndex());
	}
}



qint64 DemoMessageQueue::newestKeyFrame() const
{
	return m_keyFrames.isEmpty() ? -1 : m_keyFrames.constLast();
}



QList<QByteArray> DemoMessageQueue::messagesFrom(qint64 index) const
{
	QList<QByteArray> messages;
	for (auto position = qMax<qint64>(index - m_firstIndex, 0); position < m_entries.size(); ++position)
	{
		messages.append(m_entries[position].message);
	}
	return messages;
}



void DemoMessageQueue::removeFirst()
{
	m_byteCount -= m_entries.constFirst().message.size();
	m_entries.removeFirst();
	++m_firstIndex;

	while (m_keyFrames.isEmpty() == false && m_keyFrames.constFirst() < m_firstIndex)
	{
		m_keyFrames.removeFirst();
	}
}
