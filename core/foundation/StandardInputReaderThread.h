// Reads the process's standard input line by line in a thread of its own and feeds a StandardInputReader.
#pragma once

#include <QByteArray>
#include <QThread>

#include "TalvoCoreExport.h"

class StandardInputReader;

class TALVO_CORE_EXPORT StandardInputReaderThread : public QThread
{
	Q_OBJECT
public:
	// How long one wait for input lasts, and so how soon a stop request is noticed.
	static constexpr int PollInterval = 100;
	static constexpr qint64 ReadChunkSize = 4096;
	// Longer lines are dropped whole, so input without line feeds cannot make us grow without end.
	static constexpr qint64 MaxLineLength = 1024 * 1024;

	// A new reader owned by parent. Its lines arrive queued in the reader's thread. The reading
	// ends when the reader is deleted, and when standard input ends: then the reader deletes
	// itself after its last line, so owners that keep it should hold it in a QPointer.
	static StandardInputReader* createReader(QObject* parent);

	~StandardInputReaderThread() override;

Q_SIGNALS:
	void lineAvailable(const QString& line);

protected:
	void run() override;

private:
	explicit StandardInputReaderThread(StandardInputReader* reader);

	// Returns false when no more data can come.
	bool readAvailableData();
	void processData(const QByteArray& data);
	void finishPendingLine();

	QByteArray m_pendingLine;
	bool m_discardingLine{false};

};
