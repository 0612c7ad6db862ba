#include "ConfigurationJsonStore.h"
#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"

#include <QStringTokenizer>
#include <QVarLengthArray>

namespace Configuration {

namespace {

bool isGroup(const QVariant& value)
{
	return value.userType() == QMetaType::QVariantMap;
}

// The parts of a parent key, empty ones included; an empty parent key names the top level and has none.
// They borrow the key's characters, so a load of many keys splits without allocating: for lookups only.
using KeyParts = QVarLengthArray<QString, 4>;

KeyParts borrowedParts(const QString& parentKey)
{
	KeyParts parts;
	if (parentKey.isEmpty() == false)
	{
		for (const auto part : QStringTokenizer{parentKey, u'/'})
		{
			parts.append(QString::fromRawData(part.constData(), part.size()));
		}
	}
	return parts;
}

// What a map may keep of a part that may be borrowed.
QString ownedCopy(const QString& part)
{
	return QString(part.constData(), part.size());
}

// Where a path of groups leads: to the group it names, to nothing yet, or into a value.
struct GroupLookup
{
	const Object::DataMap* group{nullptr};
	bool throughValue{false};
};

// Reads only, so nothing shared with a copy is copied.
template<typename Parts>
GroupLookup findGroup(const Object::DataMap& data, const Parts& parentKeys)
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

// Writes in place, so that a load of many keys costs each key its path, not a copy of the tree: one walk,
// and the key put where its search ended, or at the end without a search when it sorts after the others,
// as a load's keys do. A level still shared with a copy is copied once, on the way down.
// Returns whether the data changed.
template<typename Parts>
bool assignValue(Object::DataMap& data, const Parts& parentKeys, const QString& key, const QVariant& value)
{
	auto* level = &data;
	for (qsizetype part = 0; part < parentKeys.size(); ++part)
	{
		const auto it = level->find(parentKeys[part]);
		if (it == level->end())
		{
			// below a missing group everything is new, so nothing can refuse the write any more
			for (; part < parentKeys.size(); ++part)
			{
				level = static_cast<Object::DataMap*>(
					level->insert(ownedCopy(parentKeys[part]), Object::DataMap()).value().data());
			}
			level->insert(key, value);
			return true;
		}
		if (isGroup(it.value()) == false)
		{
			qWarning() << "parent key points doesn't point to a data map!";
			return false;
		}
		level = static_cast<Object::DataMap*>(it.value().data());
	}

	if (level->isEmpty() || level->lastKey() < key)
	{
		level->insert(level->cend(), key, value);
		return true;
	}

	const auto it = level->lowerBound(key);
	if (it != level->end() && it.key() == key)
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
		it.value() = value;
		return true;
	}

	level->insert(it, key, value);
	return true;
}

bool eraseValue(Object::DataMap& data, const KeyParts& parentKeys, const QString& key)
{
	const auto* group = findGroup(data, parentKeys).group;
	if (group == nullptr || group->contains(key) == false)
	{
		return false;
	}

	// it exists: make each level on the way writable
	auto* level = &data;
	for (const auto& part : parentKeys)
	{
		level = static_cast<Object::DataMap*>(level->find(part).value().data());
	}
	level->remove(key);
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
	const auto* group = findGroup(m_data, borrowedParts(parentKey)).group;
	return group ? group->value(key, defaultValue) : defaultValue;
}



bool Object::hasValue(const QString& key, const QString& parentKey) const
{
	const auto* group = findGroup(m_data, borrowedParts(parentKey)).group;
	return group && group->contains(key);
}



void Object::setValue(const QString& key, const QVariant& value, const QString& parentKey)
{
	if (assignValue(m_data, borrowedParts(parentKey), key, value))
	{
		Q_EMIT configurationChanged();
	}
}



void Object::removeValue(const QString& key, const QString& parentKey)
{
	if (eraseValue(m_data, borrowedParts(parentKey), key))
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
			// a group with an empty name below the top level stays one
			addSubData(it.value().toMap(), parentKey.isEmpty() ? it.key() : parentKey + QLatin1Char('/') + it.key());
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
