#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TalvoCore.h"
#include "TestNetworkObjectDirectory.h"

TestNetworkObjectDirectory::TestNetworkObjectDirectory(QObject* parent) :
	NetworkObjectDirectory(parent)
{
}



// runs this library's code: after the library is unloaded it would crash
TestNetworkObjectDirectory::~TestNetworkObjectDirectory()
{
	noteTeardownEvent("directory destroyed");
}



void TestNetworkObjectDirectory::update()
{
	const auto fileName = qEnvironmentVariable(FileEnvironmentVariable);
	QFile file(fileName);
	if (fileName.isEmpty() || file.open(QFile::ReadOnly) == false)
	{
		qWarning() << "could not open the test directory file" << fileName;
		return;
	}

	QJsonParseError error{};
	const auto document = QJsonDocument::fromJson(file.read(MaximumFileSize), &error);
	if (error.error != QJsonParseError::NoError || document.isObject() == false)
	{
		qWarning() << "could not read the test directory file" << fileName << error.errorString();
		return;
	}

	const auto& root = object(rootId(), rootId());

	NetworkObjectList locations;
	QList<NetworkObjectList> computersOfLocations;

	const auto locationEntries = document.object().value(QStringLiteral("Locations")).toArray();
	for (const auto& locationEntry : locationEntries)
	{
		const auto locationObject = locationEntry.toObject();
		const NetworkObject location(NetworkObject::Type::Location,
									 locationObject.value(QStringLiteral("Name")).toString(), {}, {}, {}, {},
									 root.uid());

		NetworkObjectList computers;
		const auto computerEntries = locationObject.value(QStringLiteral("Computers")).toArray();
		for (const auto& computerEntry : computerEntries)
		{
			const auto computerObject = computerEntry.toObject();
			computers.append(NetworkObject(NetworkObject::Type::Host,
										   computerObject.value(QStringLiteral("Name")).toString(),
										   computerObject.value(QStringLiteral("HostAddress")).toString(),
										   {}, {}, {}, location.uid()));
		}

		locations.append(location);
		computersOfLocations.append(computers);
	}

	replaceObjects(locations, root);
	for (int i = 0; i < locations.size(); ++i)
	{
		replaceObjects(computersOfLocations.at(i), locations.at(i));
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "test directory read" << locations.size() << "locations from" << fileName;
	}
}



void TestNetworkObjectDirectory::noteTeardownEvent(const char* event)
{
	const auto fileName = qEnvironmentVariable(TeardownLogVariable);
	if (fileName.isEmpty())
	{
		return;
	}

	QFile file(fileName);
	if (file.open(QFile::WriteOnly | QFile::Append) == false)
	{
		qCritical() << "could not open teardown log" << fileName << file.errorString();
		return;
	}
	file.write(event);
	file.write("\n");
}
