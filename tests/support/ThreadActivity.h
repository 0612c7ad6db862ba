// What the threads of a running process did between two points in time, read from the kernel's counters
// of each thread: the processor time they used (in nanoseconds, where the clock ticks of /proc/PID/stat
// are too coarse for a process at rest) and how often they went to sleep to be woken again (voluntary
// context switches). Threads that come and go in between are counted by their last sample, so sample
// often enough to catch short-lived ones.
#pragma once

#include <QDir>
#include <QFile>
#include <QMap>

class ThreadActivity
{
public:
	struct Counters
	{
		qint64 runNanoseconds{0};
		qint64 wakeUps{0};
	};

	struct Thread
	{
		QString name;
		Counters first;
		Counters last;
		bool seenAtStart{false};

		Counters delta() const
		{
			return {last.runNanoseconds - (seenAtStart ? first.runNanoseconds : 0),
					last.wakeUps - (seenAtStart ? first.wakeUps : 0)};
		}
	};

	explicit ThreadActivity(qint64 pid = 0) :
		m_pid(pid)
	{
	}

	// Starts counting from now.
	void start()
	{
		m_threads.clear();
		sample(true);
	}

	// Takes the threads' counters now; the last sample is the end of the measurement.
	void sample(bool atStart = false)
	{
		const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_pid));
		for (const auto& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
		{
			Counters counters;
			if (read(tasks.filePath(tid), counters) == false)
			{
				continue;
			}
			auto& thread = m_threads[tid.toLongLong()];
			if (thread.name.isEmpty())
			{
				QFile comm(tasks.filePath(tid) + QStringLiteral("/comm"));
				thread.name = comm.open(QFile::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : tid;
				thread.first = counters;
				thread.seenAtStart = atStart;
			}
			thread.last = counters;
		}
	}

	Counters total() const
	{
		Counters sum;
		for (const auto& thread : m_threads)
		{
			sum.runNanoseconds += thread.delta().runNanoseconds;
			sum.wakeUps += thread.delta().wakeUps;
		}
		return sum;
	}

	// The counters by thread name, threads of one name added up.
	QMap<QString, Counters> byName() const
	{
		QMap<QString, Counters> result;
		for (const auto& thread : m_threads)
		{
			auto& entry = result[thread.name];
			entry.runNanoseconds += thread.delta().runNanoseconds;
			entry.wakeUps += thread.delta().wakeUps;
		}
		return result;
	}

	int threadCount() const
	{
		return int(m_threads.size());
	}

private:
	static bool read(const QString& taskDirectory, Counters& counters)
	{
		// schedstat: time on the processor, time waiting to run (both ns), time slices
		QFile schedstat(taskDirectory + QStringLiteral("/schedstat"));
		QFile status(taskDirectory + QStringLiteral("/status"));
		if (schedstat.open(QFile::ReadOnly) == false || status.open(QFile::ReadOnly) == false)
		{
			return false;
		}
		counters.runNanoseconds = schedstat.readAll().split(' ').value(0).toLongLong();
		for (const auto& line : status.readAll().split('\n'))
		{
			if (line.startsWith("voluntary_ctxt_switches:"))
			{
				counters.wakeUps = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
			}
		}
		return true;
	}

	qint64 m_pid;
	QMap<qint64, Thread> m_threads;

};
