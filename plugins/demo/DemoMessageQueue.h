// The demo server's queue of framebuffer updates: numbered from 0 since the last restart, each with its
// arrival time, kept until every viewer has it and it is 10 s old, and bounded in age and bytes.
#pragma once

#include <QByteArray>
#include <QList>

class DemoMessageQueue
{
public:
	// A new viewer within this time after a restart still finds the full update it starts with.
	static constexpr qint64 RetentionTime = 10000;
	// A message still needed after this time means some viewer lags that far: the chain restarts.
	static constexpr qint64 MaximumLag = 20000;

	explicit DemoMessageQueue(qint64 memoryLimit) :
		m_memoryLimit(memoryLimit)
	{
	}

	void clear();

	// Drops the messages below neededIndex (the lowest index a viewer still waits for) that are older
	// than the retention time, and, while the incoming message would not fit into the memory limit,
	// the others below neededIndex too: only viewers yet to come could use them.
	void prune(qint64 now, qint64 neededIndex, qint64 incomingSize = 0);

	// False when the message is not queued and the chain must restart: the oldest message has been
	// waiting longer than MaximumLag, or the bytes would pass the memory limit.
	bool append(qint64 now, const QByteArray& message);

	qint64 firstIndex() const
	{
		return m_firstIndex;
	}

	qint64 endIndex() const
	{
		return m_firstIndex + m_entries.size();
	}

	qint64 byteCount() const
	{
		return m_byteCount;
	}

	qint64 memoryLimit() const
	{
		return m_memoryLimit;
	}

	int count() const
	{
		return int(m_entries.size());
	}

	// The messages from the absolute index to the end; shared, not copied.
	QList<QByteArray> messagesFrom(qint64 index) const;

private:
	void removeFirst();

	struct Entry
	{
		qint64 arrivalTime;
		QByteArray message;
	};

	const qint64 m_memoryLimit;
	QList<Entry> m_entries;
	qint64 m_firstIndex{0};
	qint64 m_byteCount{0};

};
