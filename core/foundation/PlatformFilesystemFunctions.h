// Operating-system operations on paths, file owners and permissions.
#pragma once

#include <QFile>

#include "PlatformCoreFunctions.h"

class PlatformFilesystemFunctions
{
public:
	virtual QString userDataPath() = 0;
	virtual QString machineDataPath() = 0;
	virtual QString machineTempPath() = 0;

	virtual QString fileOwnerGroup(const QString& filePath) = 0;
	virtual bool setFileOwnerGroup(const QString& filePath, const QString& ownerGroup) = 0;
	virtual bool setFileOwnerGroupPermissions(const QString& filePath, QFileDevice::Permissions permissions) = 0;

	virtual bool openFileSecurely(QFile* file, QIODevice::OpenMode openMode, QFileDevice::Permissions permissions) = 0;

	virtual PlatformCoreFunctions::ProcessId processHoldingFile(const QString& filePath) = 0;

protected:
	~PlatformFilesystemFunctions() = default;

};
