// Paths, file owners and permissions on Windows, opening files without following links, and the process
// that holds a file open.
#pragma once

#include "PlatformFilesystemFunctions.h"

class WindowsFilesystemFunctions : public PlatformFilesystemFunctions
{
public:
	QString userDataPath() override;
	QString machineDataPath() override;
	QString machineTempPath() override;

	QString fileOwnerGroup(const QString& filePath) override;
	bool setFileOwnerGroup(const QString& filePath, const QString& ownerGroup) override;
	bool setFileOwnerGroupPermissions(const QString& filePath, QFileDevice::Permissions permissions) override;

	bool openFileSecurely(QFile* file, QIODevice::OpenMode openMode, QFileDevice::Permissions permissions) override;

	PlatformCoreFunctions::ProcessId processHoldingFile(const QString& filePath) override;

};
