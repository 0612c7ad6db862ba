// The student's side of one file collection, in the session worker: the files of the source folder to send,
// opened one after another and read out one chunk per request of the console.
#pragma once

#include <QFile>
#include <QObject>
#include <QStringList>

#include "FileCollection.h"

class FileCourierConfiguration;
class FileCourierPlugin;

class FileCollectWorker : public QObject
{
	Q_OBJECT
public:
	enum class Status {
		Opened,
		CannotOpen,
		NoMoreFiles
	};

	static constexpr qint64 ChunkSize = 256 * 1024;

	FileCollectWorker(FileCourierPlugin* plugin, const QString& sourceDirectory, const QString& filePattern, bool recursive);

	// The folder to collect from, absolute, with native separators and a trailing one; empty when a relative
	// folder from the console leads out of the home folder.
	static QString resolveSourceDirectory(const QString& sourceDirectory, const QString& configuredDirectory);

	const QString& sourceDirectory() const
	{
		return m_sourceDirectory;
	}

	const QStringList& files() const
	{
		return m_files;
	}

	int currentFileIndex() const
	{
		return m_currentFileIndex;
	}

	void skipFile()
	{
		++m_currentFileIndex;
	}

	FileCollection::TransferId transferId() const
	{
		return m_transferId;
	}

	QFile& file()
	{
		return m_file;
	}

	void cancel();

	// Opens the file after the current one; with the path of the file, also when it cannot be opened.
	Status startNextFile(QString* path);

	// Asks the user whether to skip a file another program keeps from being read; false for a retry.
	static bool askToSkipFile(const QString& path);

private:
	void buildFileList();

	const FileCourierConfiguration& m_configuration;
	QString m_sourceDirectory;
	QString m_filePattern;
	bool m_recursive;
	QStringList m_files;
	int m_currentFileIndex{-1};
	FileCollection::TransferId m_transferId;
	QFile m_file;

};
