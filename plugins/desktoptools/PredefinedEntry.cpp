#include "PredefinedEntry.h"

namespace {

const QString TypeKey = QStringLiteral("Type");
const QString NameKey = QStringLiteral("Name");
const QString PathKey = QStringLiteral("Path");
const QString UidKey = QStringLiteral("Uid");

}


PredefinedEntry::PredefinedEntry(int type, const QString& name, const QString& path, const QUuid& uid) :
	m_type(type),
	m_name(name),
	m_path(path),
	m_uid(uid.isNull() ? QUuid::createUuid() : uid)
{
}



PredefinedEntry::PredefinedEntry(const QJsonObject& object) :
	m_type(object.value(TypeKey).toInt()),
	m_name(object.value(NameKey).toString()),
	m_path(object.value(PathKey).toString()),
	m_uid(QUuid::fromString(object.value(UidKey).toString()))
{
}



QJsonObject PredefinedEntry::toJson() const
{
	return {{TypeKey, m_type}, {NameKey, m_name}, {PathKey, m_path}, {UidKey, m_uid.toString(QUuid::WithBraces)}};
}



void PredefinedEntry::removeEntries(QJsonArray& array, const QUuid& uid)
{
	for (auto it = array.begin(); it != array.end();)
	{
		if (PredefinedEntry(it->toObject()).uid() == uid)
		{
			it = array.erase(it);
		}
		else
		{
			++it;
		}
	}
}



bool PredefinedEntry::entryNameExists(const QJsonArray& array, const QString& name)
{
	for (const auto& element : array)
	{
		if (element.toObject().value(NameKey).toString() == name)
		{
			return true;
		}
	}
	return false;
}
