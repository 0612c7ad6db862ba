#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

#include "FileReadThread.h"


FileReadThread::FileReadThread(const QString& filePath, QObject* parent) :
	QObject(parent),
	m_filePath(filePath)
{
}



FileReadThread::~FileReadThread() = default;



bool FileReadThread::start()
{
	QFile probe(m_filePath);
	if (probe.open(QFile::ReadOnly) == false)
	{
		return false;
	}
	probe.close();

	QTimer::singleShot(0, this, &FileReadThread::open);
	return true;
}



void FileReadThread::readNextChunk(qint64 size)
{
	{
		QMutexLocker locker(&m_mutex);
		m_chunkReady = false;
	}
	QTimer::singleShot(0, this, [this, size]() { read(size); });
}



bool FileReadThread::isChunkReady() const
{
	QMutexLocker locker(&m_mutex);
	return m_chunkReady;
}



QByteArray FileReadThread::currentChunk() const
{
	QMutexLocker locker(&m_mutex);
	return m_chunk;
}



bool FileReadThread::isLastChunk() const
{
	QMutexLocker locker(&m_mutex);
	return m_chunkReady && m_readPosition >= m_fileSize;
}



bool FileReadThread::hasFailed() const
{
	QMutexLocker locker(&m_mutex);
	return m_failed;
}



bool FileReadThread::atEnd() const
{
	QMutexLocker locker(&m_mutex);
	return m_readPosition >= m_fileSize;
}



int FileReadThread::progress() const
{
	QMutexLocker locker(&m_mutex);
	return m_fileSize > 0 ? int(m_readPosition * 100 / m_fileSize) : 0;
}



void FileReadThread::open()
{
	auto file = std::make_unique<QFile>(m_filePath);
	QMutexLocker locker(&m_mutex);
	if (file->open(QFile::ReadOnly) == false)
	{
		qWarning() << "could not open" << m_filePath << "for reading:" << file->errorString();
		m_failed = true;
		return;
	}
	m_readPosition = 0;
	m_fileSize = file->size();
	m_file = std::move(file);
}



void FileReadThread::read(qint64 size)
{
	if (m_file == nullptr)
	{
		return;
	}

	const auto chunk = m_file->read(size);

	QMutexLocker locker(&m_mutex);
	const auto remaining = m_fileSize - m_readPosition;
	// a read that ends short of the size taken at the open means the file shrank or failed: sending what
	// came would end the file early or, for an empty read, send empty chunks for ever
	if (chunk.size() < qMin(size, remaining) || (chunk.isEmpty() && remaining > 0))
	{
		qWarning() << "could not read" << m_filePath << "at" << m_readPosition << "of" << m_fileSize << "bytes:"
				   << m_file->errorString();
		m_failed = true;
		return;
	}
	m_chunk = chunk;
	m_readPosition = m_file->pos();
	m_chunkReady = true;
}
