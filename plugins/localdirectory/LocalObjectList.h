// Operations on the stored list of locations and computers: look-ups, edits, moves and names.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>

#include "NetworkObject.h"

class LocalObjectList
{
	Q_DECLARE_TR_FUNCTIONS(LocalDirectoryPlugin)
public:
	LocalObjectList() = delete;

	// What a miss yields: type None, empty texts and null uids.
	static NetworkObject noneObject();

	static void addOrReplace(QJsonArray& objects, const NetworkObject& object);

	static NetworkObject findByName(const QJsonArray& objects, const QString& name);
	static NetworkObject findByUid(const QJsonArray& objects, NetworkObject::Uid uid);

	static void removeObject(QJsonArray& objects, NetworkObject::Uid uid, bool withChildren);
	static void removeChildren(QJsonArray& objects, NetworkObject::Uid parentUid);

	static void moveUp(QJsonArray& objects, NetworkObject::Uid uid);
	static void moveDown(QJsonArray& objects, NetworkObject::Uid uid);

	static QString uniqueName(const QJsonArray& objects, const QString& baseName);

	static QString typeName(NetworkObject::Type type);
	static NetworkObject::Type typeFromName(const QString& name);

private:
	static void move(QJsonArray& objects, NetworkObject::Uid uid, int direction);

};
