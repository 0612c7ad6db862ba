// Reads the process's standard input line by line in a thread of its own and feeds a StandardInputReader.
// Windows: a pipe is looked into before each read, so that no read blocks and a stop request is seen
// within one poll interval.
#pragma once

#include <atomic>

#include <QByteArray>
#include <QThread>

#include <windows.h>

class StandardInputReader;

class StandardInputReaderThread : public QThread
{
	Q_OBJECT
public:
	// how long the thread rests while a pipe holds no data, and so how soon it notices a stop request
	static constexpr int PollInterval = 10;
	static constexpr DWORD ReadChunkSize = 4096;
	// a read from a console can block until a line is typed: past this bound it is cancelled
	static constexpr unsigned long StopBound = 2000;

	// A new reader owned by parent. Its lines arrive queued in the reader's thread. The reading ends when
	// the reader is deleted (or its parent), and at the end of input: then the reader deletes itself after
	// its last line, so owners that keep it should hold it in a QPointer.
	static StandardInputReader* createReader(QObject* parent);

	~StandardInputReaderThread() override;

Q_SIGNALS:
	void lineAvailable(const QString& line);

protected:
	void run() override;

private:
	enum class ReadResult {
		Data,
		NoData,
		End,
		Failed
	};

	explicit StandardInputReaderThread(StandardInputReader* reader);

	ReadResult read(HANDLE input, DWORD fileType, bool console, QByteArray& data);
	void processData(const QByteArray& data);
	void emitLine(QByteArray line);

	QByteArray m_pendingLine;
	// the reading thread's own handle, through which a blocked console read is cancelled
	std::atomic<HANDLE> m_threadHandle{nullptr};

};
