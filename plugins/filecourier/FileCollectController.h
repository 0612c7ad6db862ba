// The console side of a file collection; so far the settings' enumerations, which the configuration stores,
// and where the collected files land.
#pragma once

#include <QObject>

#include <array>

#include "ComputerControlInterface.h"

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

	explicit FileCollectController(FileCourierPlugin* plugin);

	// The folder of this run: the output folder, and the collection's name below it when there is one.
	QString outputDirectory() const;
	void setOutputDirectory(const QString& outputDirectory);
	void setCollectionName(const QString& collectionName);

	// Where a file the computer sends under its relative name is written, grouped by user or computer as
	// configured; empty when the name or the group would lead out of the output folder.
	QString outputFilePath(const ComputerControlInterface::Pointer& computer, const QString& fileName) const;

private:
	QString groupName(const ComputerControlInterface::Pointer& computer) const;

	QString m_outputDirectory;
	QString m_collectionName;
	CollectedFilesGroupingMode m_groupingMode;
	std::array<CollectedFilesGroupingAttribute, GroupingAttributeCount> m_groupingAttributes;

};
