#include <QSet>

#include "LocalObjectList.h"

NetworkObject LocalObjectList::noneObject()
{
	// through the JSON form, as the field constructor would derive a uid from the empty fields
	return NetworkObject(QJsonObject());
}



void LocalObjectList::addOrReplace(QJsonArray& objects, const NetworkObject& object)
{
	for (int i = 0; i < objects.size(); ++i)
	{
		if (NetworkObject(objects[i].toObject()).uid() == object.uid())
		{
			objects[i] = object.toJson();
			return;
		}
	}

	objects.append(object.toJson());
}



NetworkObject LocalObjectList::findByName(const QJsonArray& objects, const QString& name)
{
	// the name alone is read first: the whole object only for the match
	const auto nameKey = QStringLiteral("Name");
	for (const auto& value : objects)
	{
		const auto json = value.toObject();
		if (json.value(nameKey).toString() == name)
		{
			return NetworkObject(json);
		}
	}

	return noneObject();
}



NetworkObject LocalObjectList::findByUid(const QJsonArray& objects, NetworkObject::Uid uid)
{
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		if (object.uid() == uid)
		{
			return object;
		}
	}

	return noneObject();
}



void LocalObjectList::removeObject(QJsonArray& objects, NetworkObject::Uid uid, bool withChildren)
{
	if (withChildren)
	{
		removeChildren(objects, uid);
	}

	for (int i = 0; i < objects.size();)
	{
		if (NetworkObject(objects[i].toObject()).uid() == uid)
		{
			objects.removeAt(i);
		}
		else
		{
			++i;
		}
	}
}



void LocalObjectList::removeChildren(QJsonArray& objects, NetworkObject::Uid parentUid)
{
	// Every parentless element has the null uid as its parent, so the null uid has no children here.
	if (parentUid.isNull())
	{
		return;
	}

	// The uids below the parent, each taken once, so that an object that is its own ancestor ends
	// the walk; an element without uid is removed but has no children of its own.
	QSet<NetworkObject::Uid> parents{parentUid};
	QList<NetworkObject::Uid> pending{parentUid};
	while (pending.isEmpty() == false)
	{
		const auto uid = pending.takeLast();
		for (const auto& value : std::as_const(objects))
		{
			const NetworkObject object(value.toObject());
			if (object.parentUid() == uid && object.uid().isNull() == false && parents.contains(object.uid()) == false)
			{
				parents.insert(object.uid());
				pending.append(object.uid());
			}
		}
	}

	for (int i = 0; i < objects.size();)
	{
		if (parents.contains(NetworkObject(objects[i].toObject()).parentUid()))
		{
			objects.removeAt(i);
		}
		else
		{
			++i;
		}
	}
}



void LocalObjectList::moveUp(QJsonArray& objects, NetworkObject::Uid uid)
{
	move(objects, uid, -1);
}



void LocalObjectList::moveDown(QJsonArray& objects, NetworkObject::Uid uid)
{
	move(objects, uid, 1);
}



void LocalObjectList::move(QJsonArray& objects, NetworkObject::Uid uid, int direction)
{
	int index = -1;
	for (int i = 0; i < objects.size(); ++i)
	{
		if (NetworkObject(objects[i].toObject()).uid() == uid)
		{
			index = i;
			break;
		}
	}
	if (index < 0)
	{
		return;
	}

	const NetworkObject object(objects[index].toObject());
	QList<int> siblings;
	for (int i = 0; i < objects.size(); ++i)
	{
		const NetworkObject sibling(objects[i].toObject());
		if (sibling.type() == object.type() && sibling.parentUid() == object.parentUid())
		{
			siblings.append(i);
		}
	}

	const auto position = siblings.indexOf(index) + direction;
	if (position < 0 || position >= siblings.size())
	{
		return;
	}

	const auto other = siblings[position];
	const QJsonValue value = objects[index];
	objects[index] = objects[other];
	objects[other] = value;
}



QString LocalObjectList::uniqueName(const QJsonArray& objects, const QString& baseName)
{
	QSet<QString> names;
	for (const auto& value : objects)
	{
		names.insert(NetworkObject(value.toObject()).name());
	}

	if (names.contains(baseName) == false)
	{
		return baseName;
	}

	// one more number than there are names is always free
	for (qsizetype number = 2;; ++number)
	{
		const auto name = QStringLiteral("%1 %2").arg(baseName).arg(number);
		if (names.contains(name) == false)
		{
			return name;
		}
	}
}



QString LocalObjectList::typeName(NetworkObject::Type type)
{
	switch (type)
	{
	case NetworkObject::Type::None: return tr("None");
	case NetworkObject::Type::Root: return tr("Root");
	case NetworkObject::Type::Location: return tr("Location");
	case NetworkObject::Type::Host: return tr("Computer");
	default: break;
	}

	return tr("Invalid");
}



NetworkObject::Type LocalObjectList::typeFromName(const QString& name)
{
	if (name == tr("Location"))
	{
		return NetworkObject::Type::Location;
	}
	if (name == tr("Computer"))
	{
		return NetworkObject::Type::Host;
	}
	if (name == tr("Root"))
	{
		return NetworkObject::Type::Root;
	}

	return NetworkObject::Type::None;
}
