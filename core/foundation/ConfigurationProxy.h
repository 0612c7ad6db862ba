// A plugin's view of the main configuration: its settings, optionally below an instance id.
#pragma once

#include <QObject>
#include <QVariant>

#include "TalvoCoreExport.h"

namespace Configuration {

class Object;

class TALVO_CORE_EXPORT Proxy : public QObject
{
	Q_OBJECT
public:
	explicit Proxy(Object* object);
	~Proxy() override;

	Object* object() const
	{
		return m_object;
	}

	const QString& instanceId() const
	{
		return m_instanceId;
	}

	void setInstanceId(const QString& instanceId)
	{
		m_instanceId = instanceId;
	}

	QString instanceParentKey(const QString& parentKey) const;

	QVariant value(const QString& key, const QString& parentKey, const QVariant& defaultValue = {}) const;
	void setValue(const QString& key, const QVariant& value, const QString& parentKey);
	bool hasValue(const QString& key, const QString& parentKey) const;
	void removeValue(const QString& key, const QString& parentKey);

	void removeInstance(const QString& parentKey);

	// Both return false (and log why) when there is no store or it could not be used.
	bool reloadFromStore();
	bool flushStore();

private:
	Object* const m_object;
	QString m_instanceId;

};

}
