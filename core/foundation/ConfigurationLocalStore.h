// Configuration store in the operating system's settings storage (QSettings' native format).
#pragma once

#include <QJsonValue>

#include "ConfigurationStore.h"

class QSettings;

namespace Configuration {

class TALVO_CORE_EXPORT LocalStore : public Store
{
public:
	explicit LocalStore(Scope scope);

	bool load(Object* object) override;
	bool flush(const Object* object) override;
	bool isWritable() const override;
	bool clear() override;

	// The caller deletes the returned object.
	QSettings* createSettingsObject() const;

};

// The "@JsonValue(base64)" text under which JSON arrays and objects are kept in settings.
TALVO_CORE_EXPORT QString serializeJsonValue(const QJsonValue& value);

TALVO_CORE_EXPORT void loadSettingsTree(Object* object, QSettings* settings, const QString& parentKey);

}
