// Configuration store in the operating system's settings storage (QSettings' native format): files on
// Linux, the registry on Windows.
#pragma once

#include <QJsonValue>

#include <utility>

#include "ConfigurationStore.h"

class QSettings;

namespace Configuration {

class TALVO_CORE_EXPORT LocalStore : public Store
{
public:
	// A settings file beyond this is damaged or hostile: reading it would take seconds and hundreds
	// of megabytes before its first value.
	static constexpr qint64 MaximumFileSize = 16 * 1024 * 1024;
	// Groups nested deeper than this are skipped, so no file can make the reader recurse without end.
	static constexpr int MaximumGroupDepth = 64;

	explicit LocalStore(Scope scope);

	bool load(Object* object) override;
	bool flush(const Object* object) override;
	bool isWritable() const override;
	bool clear() override;

	// The caller deletes the returned object.
	QSettings* createSettingsObject() const;

	// The files a settings object of this scope reads, existing or not, found without reading any; none
	// where the native settings are the registry (Windows).
	QStringList settingsFiles() const;

	// The file that made the last load fail; empty after a successful one.
	const QString& unreadableFile() const
	{
		return m_unreadableFile;
	}

private:
	// Both log and set the status when they refuse; the first records the file.
	bool checkFiles();
	// The file it refused, empty when there is none.
	QString refuseUnreadableFile();
	// The first file the settings library would read that is no regular file, and why. A settings object
	// must not be made then: it reads every file at once and would block on a FIFO.
	std::pair<QString, QString> findUnreadableFile() const;
	QString findDamagedFile(const QSettings& settings) const;

	QString m_unreadableFile;

};

// The "@JsonValue(base64)" text under which JSON arrays and objects are kept in settings.
TALVO_CORE_EXPORT QString serializeJsonValue(const QJsonValue& value);

TALVO_CORE_EXPORT void loadSettingsTree(Object* object, QSettings* settings, const QString& parentKey);

}
