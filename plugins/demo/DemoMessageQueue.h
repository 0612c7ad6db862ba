// The demo server's queue of framebuffer updates: numbered from 0 since the last restart, each with its
// arrival time, kept until every viewer has it and it is 10 s old, and bounded in age and bytes. It also
// knows where the key frames start, the updates a viewer who joins late can begin with.
#pragma once

#include <QByteArray>
#include <QList>

class DemoMessageQueue
{
public:
	// A new viewer within this time after a restart still finds the full update it starts with.
	static constexpr qint64 DefaultRetentionTime = 10000;
	// A message still needed after this time means some viewer lags that far: the chain restarts.
	static constexpr qint64 DefaultMaximumLag = 20000;

	struct Times
	{
		qint64 retention{DefaultRetentionTime};
		qint64 maximumLag{DefaultMaximumLag};
	};

	DemoMessageQueue(qint64 memoryLimit, Times times) :
		m_memoryLimit(memoryLimit),
		m_times(times)
	{
	}

	explicit DemoMessageQueue(qint64 memoryLimit) :
		DemoMessageQueue(memoryLimit, Times())
	{
	}

	void clear();

	// Drops the messages below neededIndex (the lowest index a viewer still waits for) that are older
	// than the retention time, and, while the incoming message would not fit into the memory limit,
	// the others below neededIndex too: only viewers yet to come could use them.
	void prune(qint64 now, qint64 neededIndex, qint64 incomingSize = 0);

	// False when the message is not queued and the chain must restart: the oldest message has been
	// waiting longer than the maximum lag, or the bytes would pass the memory limit.
	bool append(qint64 now, const QByteArray& message);

	// A full update that needs nothing before it has just been asked for: the messages from the end of
	// the queue on give a complete picture.
	void markKeyFrame();

	// Where the newest key frame still queued starts, or -1 when none is.
	qint64 newestKeyFrame() const;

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

	const Times& times() const
	{
		return m_times;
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
	const Times m_times;
	QList<Entry> m_entries;
	qint64 m_firstIndex{0};
	qint64 m_byteCount{0};
	// ascending; one whose messages were all pruned is gone with them
	QList<qint64> m_keyFrames;

};
