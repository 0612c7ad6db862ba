// Reads the file a distribution sends, one chunk ahead of what has been sent. The open and every read run
// as zero-delay calls on this object's thread, so they never block a tick of the controller.
#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>

#include <memory>

class FileReadThread : public QObject
{
	Q_OBJECT
public:
	FileReadThread(const QString& filePath, QObject* parent);
	~FileReadThread() override;

	// Whether the file can be opened for reading; when it can, the real open is scheduled.
	bool start();

	void readNextChunk(qint64 size);

	bool isChunkReady() const;
	QByteArray currentChunk() const;
	// Whether the ready chunk is the file's last one: it ends at or beyond the size the file had when opened.
	bool isLastChunk() const;
	// Whether a read returned less than the file held when it was opened, or failed: the file shrank or broke.
	bool hasFailed() const;
	bool atEnd() const;
	int progress() const;

private:
	void open();
	void read(qint64 size);

	mutable QMutex m_mutex;
	QString m_filePath;
	std::unique_ptr<QFile> m_file;
	QByteArray m_chunk;
	bool m_chunkReady{false};
	bool m_failed{false};
	// the file position after the last read, and where the ready chunk ends
	qint64 m_readPosition{0};
	qint64 m_fileSize{0};

};
