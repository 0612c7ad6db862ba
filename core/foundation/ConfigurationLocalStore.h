// Configuration store in the operating system's settings storage (QSettings' native format).
#pragma once

#include <QJsonValue>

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

	// The files a settings object of this scope reads, existing or not, found without reading any.
	QStringList settingsFiles() const;

	// The file that made the last load fail; empty after a successful one.
	const QString& unreadableFile() const
	{
		return m_unreadableFile;
	}

private:
	bool checkFileSizes();
	QString findDamagedFile(const QSettings& settings) const;

	QString m_unreadableFile;

};

// The "@JsonValue(base64)" text under which JSON arrays and objects are kept in settings.
TALVO_CORE_EXPORT QString serializeJsonValue(const QJsonValue& value);

TALVO_CORE_EXPORT void loadSettingsTree(Object* object, QSettings* settings, const QString& parentKey);

}
