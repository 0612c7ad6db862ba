// File-system operations on Linux: product directories, owner groups, permissions, safe opening, file holders.
#pragma once

#include <sys/types.h>

#include "PlatformFilesystemFunctions.h"

class LinuxFilesystemFunctions : public PlatformFilesystemFunctions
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

	// The mode bits for the owner, group and other bits of the permissions (Qt's user bits count as owner bits).
	static mode_t fileMode(QFileDevice::Permissions permissions);

};
