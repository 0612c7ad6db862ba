#include <QDebug>

#include "StandardInputReader.h"
#include "StandardInputReaderThread.h"


StandardInputReader* StandardInputReaderThread::createReader(QObject* parent)
{
	auto reader = new StandardInputReader(parent);

	// A child of the reader: deleting the reader (or its parent) stops and joins the thread, and no line
	// can be delivered to a reader that is gone.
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
	if (wait(StopBound) == false)
	{
		if (const auto thread = m_threadHandle.load(); thread != nullptr)
		{
			CancelSynchronousIo(thread);
		}
	}
	wait();

	if (const auto thread = m_threadHandle.exchange(nullptr); thread != nullptr)
	{
		CloseHandle(thread);
	}
}



void StandardInputReaderThread::run()
{
	HANDLE thread = nullptr;
	if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
						DUPLICATE_SAME_ACCESS))
	{
		m_threadHandle = thread;
	}

	const auto input = GetStdHandle(STD_INPUT_HANDLE);
	const auto fileType = (input == nullptr || input == INVALID_HANDLE_VALUE) ? FILE_TYPE_UNKNOWN : GetFileType(input);
	DWORD consoleMode = 0;
	const auto console = fileType == FILE_TYPE_CHAR && GetConsoleMode(input, &consoleMode);

	while (isInterruptionRequested() == false)
	{
		QByteArray data;
		switch (fileType == FILE_TYPE_UNKNOWN ? ReadResult::End : read(input, fileType, console, data))
		{
		case ReadResult::Data:
			processData(data);
			break;
		case ReadResult::NoData:
			msleep(PollInterval);
			break;
		case ReadResult::End:
		case ReadResult::Failed:
			// a last line without a line feed still counts
			if (m_pendingLine.isEmpty() == false)
			{
				emitLine(m_pendingLine);
				m_pendingLine.clear();
			}
			qCritical() << "failed to read from stdin or EOF reached";
			return;
		}
	}
}



StandardInputReaderThread::ReadResult StandardInputReaderThread::read(HANDLE input, DWORD fileType, bool console,
																	  QByteArray& data)
{
	auto size = ReadChunkSize;

	if (fileType == FILE_TYPE_PIPE)
	{
		DWORD available = 0;
		if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) == FALSE)
		{
			// the writer closed its end
			return GetLastError() == ERROR_BROKEN_PIPE ? ReadResult::End : ReadResult::Failed;
		}
		if (available == 0)
		{
			return ReadResult::NoData;
		}
		size = qMin(available, ReadChunkSize);
	}
	else if (console && WaitForSingleObject(input, PollInterval) == WAIT_TIMEOUT)
	{
		return ReadResult::NoData;
	}

	data.resize(qsizetype(size));
	DWORD count = 0;
	if (ReadFile(input, data.data(), size, &count, nullptr) == FALSE)
	{
		const auto error = GetLastError();
		if (error == ERROR_OPERATION_ABORTED)
		{
			return ReadResult::NoData;
		}
		return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? ReadResult::End : ReadResult::Failed;
	}

	if (count == 0)
	{
		return ReadResult::End;
	}

	data.truncate(qsizetype(count));
	return ReadResult::Data;
}



void StandardInputReaderThread::processData(const QByteArray& data)
{
	qsizetype start = 0;
	while (start < data.size())
	{
		const auto lineFeed = data.indexOf('\n', start);
		if (lineFeed < 0)
		{
			m_pendingLine.append(data.constData() + start, data.size() - start);
			break;
		}

		m_pendingLine.append(data.constData() + start, lineFeed - start);
		emitLine(m_pendingLine);
		m_pendingLine.clear();
		start = lineFeed + 1;
	}
}



void StandardInputReaderThread::emitLine(QByteArray line)
{
	// lines written in text mode end in CR LF
	if (line.endsWith('\r'))
	{
		line.chop(1);
	}

	Q_EMIT lineAvailable(QString::fromUtf8(line));
}
