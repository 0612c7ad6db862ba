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

// Where a path of groups leads: to the group it names, to nothing yet, or into a value.
struct GroupLookup
{
	const Object::DataMap* group{nullptr};
	bool throughValue{false};
};

// Reads only, so nothing shared with a copy is copied.
GroupLookup findGroup(const Object::DataMap& data, const QStringList& parentKeys)
{
	const auto* level = &data;
	for (const auto& part : parentKeys)
	{
		const auto it = level->constFind(part);
		if (it == level->constEnd())
		{
			return {};
		}
		if (isGroup(it.value()) == false)
		{
			return {nullptr, true};
		}
		level = static_cast<const Object::DataMap*>(it.value().constData());
	}
	return {level, false};
}

// The group that parentKeys name, made writable (a level still shared with a copy is copied once)
// and created where missing. The caller has made sure that no part holds a value.
Object::DataMap& writableGroup(Object::DataMap& data, const QStringList& parentKeys)
{
	auto* level = &data;
	for (const auto& group : parentKeys)
	{
		auto it = level->find(group);
		if (it == level->end())
		{
			it = level->insert(group, Object::DataMap());
		}
		level = static_cast<Object::DataMap*>(it.value().data());
	}
	return *level;
}

// Writes in place, so that a load of many keys costs each key its path, not a copy of the tree.
// Returns whether the data changed.
bool assignValue(Object::DataMap& data, const QStringList& parentKeys, const QString& key, const QVariant& value)
{
	const auto lookup = findGroup(data, parentKeys);
	if (lookup.throughValue)
	{
		qWarning() << "parent key points doesn't point to a data map!";
		return false;
	}
	if (lookup.group)
	{
		const auto it = lookup.group->constFind(key);
		if (it != lookup.group->constEnd())
		{
			if (isGroup(it.value()))
			{
				qWarning() << "cannot replace sub data map with a value!";
				return false;
			}
			if (it.value() == value)
			{
				return false;
			}
		}
	}

	writableGroup(data, parentKeys).insert(key, value);
	return true;
}

bool eraseValue(Object::DataMap& data, const QStringList& parentKeys, const QString& key)
{
	const auto* group = findGroup(data, parentKeys).group;
	if (group == nullptr || group->contains(key) == false)
	{
		return false;
	}

	writableGroup(data, parentKeys).remove(key);
	return true;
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
	const auto* group = findGroup(m_data, splitParentKey(parentKey)).group;
	return group ? group->value(key, defaultValue) : defaultValue;
}



bool Object::hasValue(const QString& key, const QString& parentKey) const
{
	const auto* group = findGroup(m_data, splitParentKey(parentKey)).group;
	return group && group->contains(key);
}



void Object::setValue(const QString& key, const QVariant& value, const QString& parentKey)
{
	if (assignValue(m_data, splitParentKey(parentKey), key, value))
	{
		Q_EMIT configurationChanged();
	}
}



void Object::removeValue(const QString& key, const QString& parentKey)
{
	if (eraseValue(m_data, splitParentKey(parentKey), key))
	{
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
	assignValue(data, parentKeys, key, value);
	return data;
}

}
