#include "ConfigurationJsonStore.h"
#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"

namespace Configuration {

namespace {

bool isGroup(const QVariant& value)
{
	return value.userType() == QMetaType::QVariantMap;
}

// An empty parent key names the top level; otherwise every part counts, empty ones included.
QStringList splitParentKey(const QString& parentKey)
{
	if (parentKey.isEmpty())
	{
		return {};
	}
	return parentKey.split(QLatin1Char('/'));
}

Object::DataMap removeValueRecursive(Object::DataMap data, QStringList parentKeys, const QString& key)
{
	if (parentKeys.isEmpty())
	{
		data.remove(key);
		return data;
	}

	const auto group = parentKeys.takeFirst();
	const auto it = data.constFind(group);
	if (it == data.constEnd() || isGroup(it.value()) == false)
	{
		return data;
	}

	data[group] = removeValueRecursive(it.value().toMap(), parentKeys, key);
	return data;
}

Object::DataMap mergeData(Object::DataMap target, const Object::DataMap& source)
{
	for (auto it = source.constBegin(); it != source.constEnd(); ++it)
	{
		if (isGroup(it.value()) && target.contains(it.key()))
		{
			const auto current = target.value(it.key());
			target[it.key()] = mergeData(isGroup(current) ? current.toMap() : Object::DataMap(), it.value().toMap());
		}
		else
		{
			target[it.key()] = it.value();
		}
	}
	return target;
}

}


Object::Object() :
	QObject()
{
}



Object::Object(Store* store) :
	QObject(),
	m_store(store),
	m_customStore(true)
{
	if (m_store)
	{
		m_store->load(this);
	}
}



Object::Object(Store::Backend backend, Store::Scope scope, const QString& storeName) :
	QObject(),
	m_store(createStore(backend, scope))
{
	if (m_store)
	{
		m_store->setName(storeName);
		m_store->load(this);
	}
}



Object::Object(const Object& other) :
	QObject()
{
	*this = other;
}



Object::~Object()
{
	if (m_customStore == false)
	{
		delete m_store;
	}
}



Object& Object::operator=(const Object& other)
{
	if (this == &other)
	{
		return *this;
	}

	if (m_customStore == false && other.m_customStore == false && other.m_store)
	{
		delete m_store;
		m_store = createStore(other.m_store->backend(), other.m_store->scope());
	}

	m_data = other.m_data;

	return *this;
}



QVariant Object::value(const QString& key, const QString& parentKey, const QVariant& defaultValue) const
{
	auto level = m_data;

	const auto parentKeys = splitParentKey(parentKey);
	for (const auto& group : parentKeys)
	{
		const auto it = level.constFind(group);
		if (it == level.constEnd() || isGroup(it.value()) == false)
		{
			return defaultValue;
		}
		level = it.value().toMap();
	}

	return level.value(key, defaultValue);
}



bool Object::hasValue(const QString& key, const QString& parentKey) const
{
	auto level = m_data;

	const auto parentKeys = splitParentKey(parentKey);
	for (const auto& group : parentKeys)
	{
		const auto it = level.constFind(group);
		if (it == level.constEnd() || isGroup(it.value()) == false)
		{
			return false;
		}
		level = it.value().toMap();
	}

	return level.contains(key);
}



void Object::setValue(const QString& key, const QVariant& value, const QString& parentKey)
{
	const auto data = setValueRecursive(m_data, splitParentKey(parentKey), key, value);
	if (data != m_data)
	{
		m_data = data;
		Q_EMIT configurationChanged();
	}
}



void Object::removeValue(const QString& key, const QString& parentKey)
{
	const auto data = removeValueRecursive(m_data, splitParentKey(parentKey), key);
	if (data != m_data)
	{
		m_data = data;
		Q_EMIT configurationChanged();
	}
}



Object& Object::operator+=(const Object& other)
{
	m_data = mergeData(m_data, other.data());

	return *this;
}



void Object::addSubObject(Object* object, const QString& parentKey)
{
	if (object)
	{
		addSubData(object->data(), parentKey);
	}
}



Store* Object::createStore(Store::Backend backend, Store::Scope scope)
{
	switch (backend)
	{
	case Store::Backend::Local: return new LocalStore(scope);
	case Store::Backend::JsonFile: return new JsonStore(scope);
	case Store::Backend::None: return nullptr;
	}

	qCritical() << "invalid store" << static_cast<int>(backend) << "selected";
	return nullptr;
}



void Object::addSubData(const DataMap& data, const QString& parentKey)
{
	for (auto it = data.constBegin(); it != data.constEnd(); ++it)
	{
		if (isGroup(it.value()))
		{
			// joining parts keeps a group with an empty name below the top level
			auto parentKeys = splitParentKey(parentKey);
			parentKeys.append(it.key());
			addSubData(it.value().toMap(), parentKeys.join(QLatin1Char('/')));
		}
		else
		{
			setValue(it.key(), it.value(), parentKey);
		}
	}
}



Object::DataMap setValueRecursive(Object::DataMap data, QStringList parentKeys, const QString& key, const QVariant& value)
{
	if (parentKeys.isEmpty())
	{
		if (isGroup(data.value(key)))
		{
			qWarning() << "cannot replace sub data map with a value!";
			return data;
		}
		data[key] = value;
		return data;
	}

	const auto group = parentKeys.takeFirst();
	const auto it = data.constFind(group);
	if (it != data.constEnd() && isGroup(it.value()) == false)
	{
		qWarning() << "parent key points doesn't point to a data map!";
		return data;
	}

	data[group] = setValueRecursive(data.value(group).toMap(), parentKeys, key, value);
	return data;
}

}
