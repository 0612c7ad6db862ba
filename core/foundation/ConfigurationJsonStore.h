// Configuration store in a JSON file, used for export, import and per-user settings files.
#pragma once

#include <QFile>

#include "ConfigurationStore.h"

namespace Configuration {

class TALVO_CORE_EXPORT JsonStore : public Store
{
public:
	// Bounds what a damaged or foreign file can make us read into memory.
	static constexpr qint64 MaximumFileSize = 64 * 1024 * 1024;

	explicit JsonStore(Scope scope, const QString& filePath = {});

	bool load(Object* object) override;
	bool flush(const Object* object) override;
	bool isWritable() const override;
	bool clear() override;

	// The file path given to the constructor, else one derived from scope and name.
	QString configurationFilePath() const;

private:
	QString configurationDirectory() const;
	enum class Access {
		Read,
		Write
	};
	// Logs and sets the status when the file is there but no regular file.
	bool refuseUnusableFile(const QString& path, Access access);
	// Per-user files are the user's alone, whatever the umask.
	QFile::Permissions creationPermissions() const;
	// Whether it created the file, empty.
	bool createMissingFile(const QString& path) const;

	const QString m_file;

};

}
