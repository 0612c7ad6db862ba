#include "ConfigurationObject.h"
#include "ConfigurationProxy.h"

namespace Configuration {

Proxy::Proxy(Object* object) :
	QObject(nullptr),
	m_object(object)
{
}



Proxy::~Proxy() = default;



QString Proxy::instanceParentKey(const QString& parentKey) const
{
	if (m_instanceId.isEmpty())
	{
		return parentKey;
	}

	return parentKey + QLatin1Char('/') + m_instanceId;
}



QVariant Proxy::value(const QString& key, const QString& parentKey, const QVariant& defaultValue) const
{
	if (m_object == nullptr)
	{
		return defaultValue;
	}

	return m_object->value(key, instanceParentKey(parentKey), defaultValue);
}



void Proxy::setValue(const QString& key, const QVariant& value, const QString& parentKey)
{
	if (m_object == nullptr)
	{
		qCritical() << "no configuration object to write" << key << "to";
		return;
	}

	m_object->setValue(key, value, instanceParentKey(parentKey));
}



bool Proxy::hasValue(const QString& key, const QString& parentKey) const
{
	return m_object && m_object->hasValue(key, instanceParentKey(parentKey));
}



void Proxy::removeValue(const QString& key, const QString& parentKey)
{
	if (m_object)
	{
		m_object->removeValue(key, instanceParentKey(parentKey));
	}
}



void Proxy::removeInstance(const QString& parentKey)
{
	if (m_object)
	{
		m_object->removeValue(m_instanceId, parentKey);
	}
}



bool Proxy::reloadFromStore()
{
	if (m_object == nullptr || m_object->store() == nullptr)
	{
		qWarning() << "no configuration store to load from";
		return false;
	}

	return m_object->store()->load(m_object);
}



bool Proxy::flushStore()
{
	if (m_object == nullptr || m_object->store() == nullptr)
	{
		qWarning() << "no configuration store to write to";
		return false;
	}

	return m_object->store()->flush(m_object);
}

}
