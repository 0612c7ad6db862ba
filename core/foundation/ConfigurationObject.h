// In-memory tree of named settings, grouped by slash-separated paths and bound to a store.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "ConfigurationStore.h"

namespace Configuration {

class TALVO_CORE_EXPORT Object : public QObject
{
	Q_OBJECT
public:
	using DataMap = QVariantMap;

	Object();
	explicit Object(Store* store);
	Object(Store::Backend backend, Store::Scope scope, const QString& storeName = {});
	Object(const Object& other);
	~Object() override;

	Object& operator=(const Object& other);

	QVariant value(const QString& key, const QString& parentKey, const QVariant& defaultValue = {}) const;
	bool hasValue(const QString& key, const QString& parentKey) const;
	void setValue(const QString& key, const QVariant& value, const QString& parentKey);
	void removeValue(const QString& key, const QString& parentKey);

	Object& operator+=(const Object& other);

	void addSubObject(Object* object, const QString& parentKey);

	static Store* createStore(Store::Backend backend, Store::Scope scope);

	Store* store() const
	{
		return m_store;
	}

	const DataMap& data() const
	{
		return m_data;
	}

Q_SIGNALS:
	void configurationChanged();

private:
	void addSubData(const DataMap& data, const QString& parentKey);

	Store* m_store{nullptr};
	bool m_customStore{false};
	DataMap m_data;

};

// Returns data with key set to value below the groups named by parentKeys; refuses
// (with a warning) writes through a value or over a group.
TALVO_CORE_EXPORT Object::DataMap setValueRecursive(Object::DataMap data, QStringList parentKeys,
													const QString& key, const QVariant& value);

}

Q_DECLARE_METATYPE(Configuration::Object)
