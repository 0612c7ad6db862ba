// The file courier's system-wide settings in the group "FileCourier", for distribution and collection alike.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"
#include "FileCollectController.h"

// the grouping attributes' keys are spelt "Attibute", as stored configurations have them
#define FOREACH_FILE_COURIER_CONFIG_PROPERTY(OP) \
	OP(bool, rememberLastFileCourierSourceDirectory, setRememberLastFileCourierSourceDirectory, \
	   "RememberLastSourceDirectory", "FileCourier", true, Standard) \
	OP(bool, fileCourierCreateDestinationDirectory, setFileCourierCreateDestinationDirectory, \
	   "CreateDestinationDirectory", "FileCourier", true, Standard) \
	OP(QString, fileCourierDefaultSourceDirectory, setFileCourierDefaultSourceDirectory, \
	   "DefaultSourceDirectory", "FileCourier", QStringLiteral("%HOME%"), Standard) \
	OP(QString, fileCourierDestinationDirectory, setFileCourierDestinationDirectory, \
	   "DestinationDirectory", "FileCourier", QStringLiteral("%HOME%"), Standard) \
	OP(QString, filesToCollectSourceDirectory, setFilesToCollectSourceDirectory, \
	   "FilesToCollectSourceDirectory", "FileCourier", QStringLiteral("%DOCUMENTS%"), Standard) \
	OP(FileCollectController::CollectingMode, collectingMode, setCollectingMode, \
	   "CollectingMode", "FileCourier", FileCollectController::CollectingMode::CollectFilesFromSourceDirectory, Standard) \
	OP(QString, filesToExcludeFromCollecting, setFilesToExcludeFromCollecting, \
	   "FilesToExcludeFromCollecting", "FileCourier", QStringLiteral("*.lnk;*.desktop"), Standard) \
	OP(bool, collectFilesRecursively, setCollectFilesRecursively, \
	   "CollectFilesRecursively", "FileCourier", false, Standard) \
	OP(QString, collectedFilesDestinationDirectory, setCollectedFilesDestinationDirectory, \
	   "CollectedFilesDestinationDirectory", "FileCourier", QStringLiteral("%HOME%"), Standard) \
	OP(FileCollectController::CollectionDirectory, collectionDirectory, setCollectionDirectory, \
	   "CollectionDirectory", "FileCourier", FileCollectController::CollectionDirectory::DestinationDirectory, Standard) \
	OP(FileCollectController::CollectedFilesGroupingMode, collectedFilesGroupingMode, setCollectedFilesGroupingMode, \
	   "CollectedFilesGroupingMode", "FileCourier", FileCollectController::CollectedFilesGroupingMode::CreateSubdirectories, Standard) \
	OP(FileCollectController::CollectedFilesGroupingAttribute, collectedFilesGroupingAttribute1, setCollectedFilesGroupingAttribute1, \
	   "CollectedFilesGroupingAttibute1", "FileCourier", FileCollectController::CollectedFilesGroupingAttribute::UserLoginName, Standard) \
	OP(FileCollectController::CollectedFilesGroupingAttribute, collectedFilesGroupingAttribute2, setCollectedFilesGroupingAttribute2, \
	   "CollectedFilesGroupingAttibute2", "FileCourier", FileCollectController::CollectedFilesGroupingAttribute::None, Standard) \
	OP(FileCollectController::CollectedFilesGroupingAttribute, collectedFilesGroupingAttribute3, setCollectedFilesGroupingAttribute3, \
	   "CollectedFilesGroupingAttibute3", "FileCourier", FileCollectController::CollectedFilesGroupingAttribute::None, Standard)

class FileCourierConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit FileCourierConfiguration(Configuration::Object* object);
	~FileCourierConfiguration() override = default;

	FOREACH_FILE_COURIER_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
