// The console side of a file collection; so far the settings' enumerations, which the configuration stores.
#pragma once

#include <QObject>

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

};
