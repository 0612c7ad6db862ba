#include "ConfigurationObject.h"
#include "ConfigurationProperty.h"
#include "ConfigurationProxy.h"

namespace Configuration {

Property::Property(Object* object, const QString& key, const QString& parentKey, const QVariant& defaultValue,
				   Flags flags) :
	QObject(object),
	m_object(object),
	m_proxy(nullptr),
	m_key(key),
	m_parentKey(parentKey),
	m_defaultValue(defaultValue),
	m_flags(flags)
{
}



Property::Property(Proxy* proxy, const QString& key, const QString& parentKey, const QVariant& defaultValue,
				   Flags flags) :
	QObject(proxy ? proxy->object() : nullptr),
	m_object(nullptr),
	m_proxy(proxy),
	m_key(key),
	m_parentKey(parentKey),
	m_defaultValue(defaultValue),
	m_flags(flags)
{
	if (m_proxy)
	{
		// a child of the proxy's object so that find() reaches it, yet it dies with the proxy
		connect(m_proxy, &QObject::destroyed, this, [this]() {
			m_proxy = nullptr;
			setParent(nullptr);
			deleteLater();
		});
	}
}



QVariant Property::variantValue() const
{
	if (m_object)
	{
		return m_object->value(m_key, m_parentKey, m_defaultValue);
	}

	if (m_proxy)
	{
		return m_proxy->value(m_key, m_parentKey, m_defaultValue);
	}

	return m_defaultValue;
}



void Property::setVariantValue(const QVariant& value) const
{
	if (m_object)
	{
		m_object->setValue(m_key, value, m_parentKey);
	}
	else if (m_proxy)
	{
		m_proxy->setValue(m_key, value, m_parentKey);
	}
	else
	{
		qFatal("property %s/%s is bound to neither a configuration object nor a proxy",
			   qUtf8Printable(m_parentKey), qUtf8Printable(m_key));
	}
}



QObject* Property::lambdaContext() const
{
	if (m_object)
	{
		return m_object;
	}

	return m_proxy;
}



Property* Property::find(QObject* parent, const QString& key, const QString& parentKey)
{
	if (parent == nullptr)
	{
		return nullptr;
	}

	const auto properties = parent->findChildren<Property*>();
	for (auto* property : properties)
	{
		if (property->key() == key && property->parentKey() == parentKey)
		{
			return property;
		}
	}

	return nullptr;
}

}
