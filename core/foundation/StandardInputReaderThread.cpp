#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <QDebug>

#include "StandardInputReader.h"
#include "StandardInputReaderThread.h"


StandardInputReader* StandardInputReaderThread::createReader(QObject* parent)
{
	auto reader = new StandardInputReader(parent);

	// A child of the reader: deleting the reader stops and joins the thread, and no line can
	// be delivered to a reader that is gone.
	auto thread = new StandardInputReaderThread(reader);
	connect(thread, &StandardInputReaderThread::lineAvailable, reader, &StandardInputReader::lineRead);
	connect(thread, &QThread::finished, reader, &QObject::deleteLater);

	thread->start(QThread::InheritPriority);

	return reader;
}



StandardInputReaderThread::StandardInputReaderThread(StandardInputReader* reader) :
	QThread(reader)
{
}



StandardInputReaderThread::~StandardInputReaderThread()
{
	requestInterruption();
	wait();
}



void StandardInputReaderThread::run()
{
	while (isInterruptionRequested() == false)
	{
		pollfd descriptor{};
		descriptor.fd = STDIN_FILENO;
		descriptor.events = POLLIN;

		const auto result = ::poll(&descriptor, 1, PollInterval);
		if (result < 0)
		{
			const auto error = errno;
			if (error == EINTR)
			{
				continue;
			}
			qCritical() << "failed to wait for stdin:" << qt_error_string(error);
			return;
		}

		if (result == 0)
		{
			continue;
		}

		if (descriptor.revents & POLLNVAL)
		{
			qCritical() << "failed to read from stdin or EOF reached";
			return;
		}

		if (readAvailableData() == false)
		{
			return;
		}
	}
}



bool StandardInputReaderThread::readAvailableData()
{
	char buffer[ReadChunkSize];

	const auto count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
	const auto error = errno;
	if (count > 0)
	{
		processData(QByteArray::fromRawData(buffer, qsizetype(count)));
		return true;
	}

	if (count < 0 && (error == EINTR || error == EAGAIN || error == EWOULDBLOCK))
	{
		return true;
	}

	// a last line without a line feed still counts
	finishPendingLine();

	if (count < 0)
	{
		qCritical() << "failed to read from stdin:" << qt_error_string(error);
	}
	else
	{
		qCritical() << "failed to read from stdin or EOF reached";
	}

	return false;
}



void StandardInputReaderThread::processData(const QByteArray& data)
{
	qsizetype start = 0;
	while (start < data.size())
	{
		const auto lineFeed = data.indexOf('\n', start);
		const auto end = lineFeed < 0 ? data.size() : lineFeed;
		const auto part = QByteArray::fromRawData(data.constData() + start, end - start);

		if (m_discardingLine == false)
		{
			if (qint64(m_pendingLine.size()) + qint64(part.size()) > MaxLineLength)
			{
				qWarning() << "discarding stdin line longer than" << MaxLineLength << "bytes";
				m_pendingLine.clear();
				m_discardingLine = true;
			}
			else
			{
				m_pendingLine.append(part);
			}
		}

		if (lineFeed < 0)
		{
			break;
		}

		if (m_discardingLine)
		{
			m_discardingLine = false;
		}
		else
		{
			Q_EMIT lineAvailable(QString::fromUtf8(m_pendingLine));
			m_pendingLine.clear();
		}

		start = lineFeed + 1;
	}
}



void StandardInputReaderThread::finishPendingLine()
{
	if (m_discardingLine == false && m_pendingLine.isEmpty() == false)
	{
		Q_EMIT lineAvailable(QString::fromUtf8(m_pendingLine));
	}

	m_pendingLine.clear();
	m_discardingLine = false;
}
