// The operations on the stored list: replacing, finding, removing with descendants (cycles and missing
// uids included), moving among siblings, unique names and type names.
#include <QTest>

#include "LocalObjectList.h"

namespace {

using Type = NetworkObject::Type;

// Small lists are written as "name:type:uid:parent" with one-letter uids ("-" for none).
QUuid uidOf(const QString& letter)
{
	if (letter.isEmpty() || letter == QLatin1String("-"))
	{
		return {};
	}
	return QUuid(QStringLiteral("00000000-0000-0000-0000-0000000000%1").arg(letter.at(0).unicode(), 2, 16, QLatin1Char('0')));
}

QJsonArray list(const QStringList& specs)
{
	QJsonArray array;
	for (const auto& spec : specs)
	{
		const auto parts = spec.split(QLatin1Char(':'));
		QJsonObject json{{QStringLiteral("Name"), parts.value(0)},
						 {QStringLiteral("Type"), parts.value(1) == QLatin1String("L") ? int(Type::Location) : int(Type::Host)}};
		if (uidOf(parts.value(2)).isNull() == false)
		{
			json[QStringLiteral("Uid")] = uidOf(parts.value(2)).toString();
		}
		if (uidOf(parts.value(3)).isNull() == false)
		{
			json[QStringLiteral("ParentUid")] = uidOf(parts.value(3)).toString();
		}
		array.append(json);
	}
	return array;
}

QStringList names(const QJsonArray& array)
{
	QStringList result;
	for (const auto& value : array)
	{
		result.append(value.toObject().value(QStringLiteral("Name")).toString());
	}
	return result;
}

// Room A holds pc1 and pc2, Room B holds pc3 (listed between them) and pc4.
const QStringList Rooms{QStringLiteral("Room A:L:a:-"), QStringLiteral("pc1:H:1:a"), QStringLiteral("Room B:L:b:-"),
						QStringLiteral("pc3:H:3:b"), QStringLiteral("pc2:H:2:a"), QStringLiteral("pc4:H:4:b")};

}


class tst_LocalObjectList : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void addOrReplace_data()
	{
		QTest::addColumn<QStringList>("before");
		QTest::addColumn<QString>("uid");
		QTest::addColumn<QStringList>("after");

		QTest::newRow("new uid appended") << Rooms << "z" << QStringList{"Room A", "pc1", "Room B", "pc3", "pc2", "pc4", "new"};
		QTest::newRow("known uid replaced in place") << Rooms << "3" << QStringList{"Room A", "pc1", "Room B", "new", "pc2", "pc4"};
		QTest::newRow("uid stored twice: the first replaced")
			<< QStringList{"x:H:1:-", "y:H:2:-", "z:H:1:-"} << "1" << QStringList{"new", "y", "z"};
	}

	void addOrReplace()
	{
		QFETCH(QStringList, before);
		QFETCH(QString, uid);
		QFETCH(QStringList, after);

		auto array = list(before);
		LocalObjectList::addOrReplace(array, NetworkObject(Type::Host, QStringLiteral("new"), {}, {}, {}, uidOf(uid)));
		QCOMPARE(names(array), after);
	}

	void find_data()
	{
		QTest::addColumn<QStringList>("objects");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("uid");
		QTest::addColumn<QString>("foundUid");

		const QStringList shared{"pc:H:1:-", "PC:H:2:-", "pc:H:3:-", ":H:4:-"};
		QTest::newRow("name: first of two") << shared << "pc" << "" << "1";
		QTest::newRow("name: letter case counts") << shared << "PC" << "" << "2";
		QTest::newRow("name: empty matches an empty name") << shared << "" << "" << "4";
		QTest::newRow("name: miss") << shared << "Pc" << "" << "-";
		QTest::newRow("uid: hit") << shared << "" << "3" << "3";
		QTest::newRow("uid: miss") << shared << "" << "9" << "-";
	}

	void find()
	{
		QFETCH(QStringList, objects);
		QFETCH(QString, name);
		QFETCH(QString, uid);
		QFETCH(QString, foundUid);

		const auto array = list(objects);
		const auto found = uid.isEmpty() ? LocalObjectList::findByName(array, name)
										 : LocalObjectList::findByUid(array, uidOf(uid));
		QCOMPARE(found.uid(), uidOf(foundUid));
		if (foundUid == QLatin1String("-"))
		{
			QCOMPARE(found.type(), Type::None);
			QCOMPARE(found.parentUid(), QUuid());
			QCOMPARE(found.name(), QString());
		}
	}

	void removeObject_data()
	{
		QTest::addColumn<QStringList>("before");
		QTest::addColumn<QString>("uid");
		QTest::addColumn<bool>("children");
		QTest::addColumn<QStringList>("after");

		QTest::newRow("location with its computers") << Rooms << "a" << true << QStringList{"Room B", "pc3", "pc4"};
		QTest::newRow("location alone") << Rooms << "a" << false << QStringList{"pc1", "Room B", "pc3", "pc2", "pc4"};
		QTest::newRow("descendants of descendants")
			<< QStringList{"top:L:a:-", "mid:H:1:a", "deep:H:2:1", "other:L:b:-"} << "a" << true << QStringList{"other"};
		QTest::newRow("duplicates of the uid go too")
			<< QStringList{"Room:L:a:-", "pc:H:1:a", "Room:L:a:-", "keep:L:b:-"} << "a" << true << QStringList{"keep"};
		QTest::newRow("a cycle ends, each once")
			<< QStringList{"x:H:1:2", "y:H:2:1", "z:H:3:2", "keep:L:b:-"} << "1" << true << QStringList{"keep"};
		QTest::newRow("own parent")
			<< QStringList{"self:L:a:a", "pc:H:1:a", "keep:L:b:-"} << "a" << true << QStringList{"keep"};
		QTest::newRow("an element without uid keeps the parentless ones")
			<< QStringList{"Room:L:a:-", "nouid:H:-:-", "pc:H:1:a"} << "-" << true << QStringList{"Room", "pc"};
		QTest::newRow("a child without uid has no children")
			<< QStringList{"Room:L:a:-", "nouid:H:-:a", "pc:H:1:-"} << "a" << true << QStringList{"pc"};
		QTest::newRow("unknown uid changes nothing") << Rooms << "9" << true << QStringList{"Room A", "pc1", "Room B", "pc3", "pc2", "pc4"};
	}

	void removeObject()
	{
		QFETCH(QStringList, before);
		QFETCH(QString, uid);
		QFETCH(bool, children);
		QFETCH(QStringList, after);

		auto array = list(before);
		LocalObjectList::removeObject(array, uidOf(uid), children);
		QCOMPARE(names(array), after);
	}

	void move_data()
	{
		QTest::addColumn<QStringList>("before");
		QTest::addColumn<QString>("uid");
		QTest::addColumn<bool>("up");
		QTest::addColumn<QStringList>("after");

		QTest::newRow("first location up") << Rooms << "a" << true << QStringList{"Room A", "pc1", "Room B", "pc3", "pc2", "pc4"};
		QTest::newRow("second location up: only the two swap")
			<< Rooms << "b" << true << QStringList{"Room B", "pc1", "Room A", "pc3", "pc2", "pc4"};
		QTest::newRow("computer up past another location's computer")
			<< Rooms << "2" << true << QStringList{"Room A", "pc2", "Room B", "pc3", "pc1", "pc4"};
		QTest::newRow("computer down") << Rooms << "3" << false << QStringList{"Room A", "pc1", "Room B", "pc4", "pc2", "pc3"};
		QTest::newRow("last computer of a location down") << Rooms << "2" << false << QStringList{"Room A", "pc1", "Room B", "pc3", "pc2", "pc4"};
		QTest::newRow("last location down") << Rooms << "b" << false << QStringList{"Room A", "pc1", "Room B", "pc3", "pc2", "pc4"};
		QTest::newRow("unknown uid") << Rooms << "9" << true << QStringList{"Room A", "pc1", "Room B", "pc3", "pc2", "pc4"};
	}

	void move()
	{
		QFETCH(QStringList, before);
		QFETCH(QString, uid);
		QFETCH(bool, up);
		QFETCH(QStringList, after);

		auto array = list(before);
		if (up)
		{
			LocalObjectList::moveUp(array, uidOf(uid));
		}
		else
		{
			LocalObjectList::moveDown(array, uidOf(uid));
		}
		QCOMPARE(names(array), after);
	}

	void uniqueName_data()
	{
		QTest::addColumn<QStringList>("objects");
		QTest::addColumn<QString>("name");

		QTest::newRow("free") << QStringList{"Room:L:a:-"} << "New computer";
		QTest::newRow("taken twice") << QStringList{"New computer:H:1:a", "New computer 2:H:2:a"} << "New computer 3";
		QTest::newRow("a location counts too") << QStringList{"New computer:L:a:-"} << "New computer 2";
		QTest::newRow("a gap is used") << QStringList{"New computer:H:1:-", "New computer 3:H:3:-"} << "New computer 2";
		QTest::newRow("other letter case is free") << QStringList{"new computer:H:1:-"} << "New computer";
	}

	void uniqueName()
	{
		QFETCH(QStringList, objects);
		QFETCH(QString, name);

		QCOMPARE(LocalObjectList::uniqueName(list(objects), QStringLiteral("New computer")), name);
	}

	void typeNames_data()
	{
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("name");
		QTest::addColumn<int>("parsed");

		QTest::newRow("None") << int(Type::None) << "None" << int(Type::None);
		QTest::newRow("Root") << int(Type::Root) << "Root" << int(Type::Root);
		QTest::newRow("Location") << int(Type::Location) << "Location" << int(Type::Location);
		QTest::newRow("Host") << int(Type::Host) << "Computer" << int(Type::Host);
		QTest::newRow("Label") << int(Type::Label) << "Invalid" << int(Type::None);
		QTest::newRow("DesktopGroup") << int(Type::DesktopGroup) << "Invalid" << int(Type::None);
		QTest::newRow("out of range") << 42 << "Invalid" << int(Type::None);
	}

	void typeNames()
	{
		QFETCH(int, type);
		QFETCH(QString, name);
		QFETCH(int, parsed);

		QCOMPARE(LocalObjectList::typeName(Type(type)), name);
		QCOMPARE(int(LocalObjectList::typeFromName(name)), parsed);
	}

	void typeFromName_data()
	{
		QTest::addColumn<QString>("name");

		QTest::newRow("lower case") << "location";
		QTest::newRow("blank around") << " Computer";
		QTest::newRow("empty") << "";
	}

	void typeFromName()
	{
		QFETCH(QString, name);
		QCOMPARE(LocalObjectList::typeFromName(name), Type::None);
	}

};


QTEST_GUILESS_MAIN(tst_LocalObjectList)

#include "tst_LocalObjectList.moc"
