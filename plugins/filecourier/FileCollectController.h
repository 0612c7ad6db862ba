// The console side of a file collection: one FileCollection per computer of a run, each computer's files
// pulled one after another, one chunk at a time, every chunk asked for by the console.
#pragma once

#include <QObject>

#include <array>
#include <map>

#include "ComputerControlInterface.h"
#include "ComputerControlInterfaceList.h"
#include "FileCollection.h"

class FeatureMessage;
class FileCourierPlugin;

class FileCollectController : public QObject
{
	Q_OBJECT
public:
	enum class CollectingMode {
		CollectFilesFromSourceDirectory,
		PromptUserForFolder,
		PromptUserForFiles
	};
	Q_ENUM(CollectingMode)

	enum class CollectionDirectory {
		DestinationDirectory,
		DateTimeSubdirectory,
		PromptUserForName
	};
	Q_ENUM(CollectionDirectory)

	enum class CollectedFilesGroupingMode {
		None,
		PrefixFilenames,
		CreateSubdirectories
	};
	Q_ENUM(CollectedFilesGroupingMode)

	enum class CollectedFilesGroupingAttribute {
		None,
		UserLoginName,
		FullNameOfUser,
		FirstPartOfUserName,
		LastPartOfUserName,
		DeviceName
	};
	Q_ENUM(CollectedFilesGroupingAttribute)

	// not stored; the collection dialog's choice
	enum class SubfolderHandling {
		Default,
		NonRecursive,
		Recursive
	};
	Q_ENUM(SubfolderHandling)

	static constexpr int GroupingAttributeCount = 3;

	// in the order of the computer handles' identity, which is the row order of the tree model
	struct ComputerOrder
	{
		bool operator()(const ComputerControlInterface::Pointer& a, const ComputerControlInterface::Pointer& b) const
		{
			return a.data() < b.data();
		}
	};
	using Collections = std::map<ComputerControlInterface::Pointer, FileCollection, ComputerOrder>;

	explicit FileCollectController(FileCourierPlugin* plugin);
	~FileCollectController() override;

	void initializeCollections(const ComputerControlInterfaceList& computers);
	void start();
	void stop();

	bool isStarted() const
	{
		return m_started;
	}

	int overallProgress() const;
	// one collection's progress in percent
	static int progress(const FileCollection& collection);

	const Collections& collections() const
	{
		return m_collections;
	}

	const QString& sourceDirectory() const
	{
		return m_sourceDirectory;
	}
	void setSourceDirectory(const QString& sourceDirectory);

	const QString& filePattern() const
	{
		return m_filePattern;
	}
	void setFilePattern(const QString& filePattern);

	SubfolderHandling subfolderHandling() const
	{
		return m_subfolderHandling;
	}
	void setSubfolderHandling(SubfolderHandling subfolderHandling);

	CollectionDirectory collectionDirectory() const
	{
		return m_collectionDirectory;
	}

	// the configured base folder, without the collection's name
	const QString& baseOutputDirectory() const
	{
		return m_outputDirectory;
	}

	// the computers' answers
	void initCollection(const ComputerControlInterface::Pointer& computer, FileCollection::Id id, const QStringList& files,
						const QString& sourceDirectory = {});
	void startFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id,
						  FileCollection::TransferId transferId, const QString& fileName, qint64 fileSize);
	void continueFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id,
							 FileCollection::TransferId transferId, const QByteArray& dataChunk);
	void finishFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id,
						   FileCollection::TransferId transferId);
	void finishFileCollection(const ComputerControlInterface::Pointer& computer, FileCollection::Id id);
	void retryFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id);
	void skipToNextFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id);

	// The folder the computer of the collection searched, for the teacher to read: as the computer reported
	// it, else as the console asked for it.
	QString searchedDirectory(const FileCollection& collection) const;

	// The folder of this run: the output folder, and the collection's name below it when there is one.
	QString outputDirectory() const;
	void setOutputDirectory(const QString& outputDirectory);
	void setCollectionName(const QString& collectionName);

	// Where a file the computer sends under its relative name is written, grouped by user or computer as
	// configured; empty when the name or the group would lead out of the output folder.
	QString outputFilePath(const ComputerControlInterface::Pointer& computer, const QString& fileName) const;

Q_SIGNALS:
	void collectionsAboutToChange();
	void collectionsChanged();
	void collectionAboutToInitialize(FileCollection::Id fileCollection, int fileCount);
	void collectionInitialized(FileCollection::Id fileCollection);
	void collectionChanged(FileCollection::Id fileCollection);
	void overallProgressChanged();
	void started();
	void finished();

private:
	QString groupName(const ComputerControlInterface::Pointer& computer) const;
	// the computer's collection when its id is the given one, else null with a log line
	FileCollection* findCollection(const ComputerControlInterface::Pointer& computer, FileCollection::Id id);
	void requestNextFile(const ComputerControlInterface::Pointer& computer, FileCollection& collection);
	void skipFailedFile(const ComputerControlInterface::Pointer& computer, FileCollection& collection);
	FeatureMessage message(int command, const FileCollection& collection) const;

	FileCourierPlugin* m_plugin;
	Collections m_collections;
	QString m_outputDirectory;
	QString m_collectionName;
	CollectionDirectory m_collectionDirectory;
	CollectedFilesGroupingMode m_groupingMode;
	std::array<CollectedFilesGroupingAttribute, GroupingAttributeCount> m_groupingAttributes;
	QString m_sourceDirectory;
	QString m_filePattern;
	SubfolderHandling m_subfolderHandling{SubfolderHandling::Default};
	bool m_started{false};

};
