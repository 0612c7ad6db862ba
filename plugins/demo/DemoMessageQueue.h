// The demo server's queue of framebuffer updates: numbered from 0 since the last restart, each with its
// arrival time, kept until every viewer has it and it is 10 s old, and bounded in age and bytes. It also
// knows where the key frames start, the updates a viewer who joins late, or who fell behind by more than
// the queue may hold, can begin with.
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
	// Messages that no viewer needs stay for viewers yet to come only while the queue holds at most this
	// share of the memory limit: beyond it, a late viewer is better served by a fresh key frame than by a
	// replay of everything since the last one.
	static constexpr qint64 RetentionShare = 8;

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

	// Makes room for an incoming message of that size. Drops the messages below neededIndex (the lowest
	// index a viewer still waits for) that are older than the retention time or would keep the queue above
	// the retention limit: only viewers yet to come could use them. Then, while the message would not fit
	// into the memory limit, the oldest messages whoever needs them: the viewers who wait for those fall
	// behind and go on from a key frame. Returns how many messages went that viewers still needed.
	int prune(qint64 now, qint64 neededIndex, qint64 incomingSize = 0);

	// False when the message is not queued and the chain must restart: the oldest message has been
	// waiting longer than the maximum lag. A message larger than the memory limit is queued alone.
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

	qint64 retentionLimit() const
	{
		return m_memoryLimit / RetentionShare;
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
