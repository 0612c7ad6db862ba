#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>

#include "CommandLineIO.h"
#include "ConfigurationManager.h"
#include "LocalDirectory.h"
#include "LocalDirectoryConfigurationPage.h"
#include "LocalDirectoryPlugin.h"
#include "LocalObjectList.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

const auto LocationKeyword = QStringLiteral("location");
const auto FormatKeyword = QStringLiteral("format");
const auto RegexKeyword = QStringLiteral("regex");

const auto LocationPlaceholder = QStringLiteral("%location%");
const auto NamePlaceholder = QStringLiteral("%name%");
const auto HostPlaceholder = QStringLiteral("%host%");
const auto MacPlaceholder = QStringLiteral("%mac%");
const auto TypePlaceholder = QStringLiteral("%type%");

const auto LocationType = QStringLiteral("location");
const auto ComputerType = QStringLiteral("computer");

}


LocalDirectoryPlugin::LocalDirectoryPlugin(QObject* parent) :
	QObject(parent),
	m_configuration(&TalvoCore::config()),
	m_commands({
		{QStringLiteral("help"), tr("Show help for specific command")},
		{QStringLiteral("add"), tr("Add a location or computer")},
		{QStringLiteral("clear"), tr("Clear all locations and computers")},
		{QStringLiteral("dump"), tr("Dump all or individual locations and computers")},
		{QStringLiteral("list"), tr("List all locations and computers")},
		{QStringLiteral("remove"), tr("Remove a location or computer")},
		{QStringLiteral("import"), tr("Import objects from given file")},
		{QStringLiteral("export"), tr("Export objects to given file")},
	})
{
}



LocalDirectoryPlugin::~LocalDirectoryPlugin() = default;



void LocalDirectoryPlugin::upgrade(const QVersionNumber& oldVersion)
{
	if (oldVersion < QVersionNumber(1, 1))
	{
		const auto legacyObjects = m_configuration.legacyNetworkObjects();
		if (legacyObjects.isEmpty() == false)
		{
			m_configuration.setNetworkObjects(legacyObjects);
		}
	}
}



NetworkObjectDirectory* LocalDirectoryPlugin::newDirectory(QObject* parent)
{
	return new LocalDirectory(m_configuration, parent);
}



ConfigurationPage* LocalDirectoryPlugin::newConfigurationPage()
{
	return new LocalDirectoryConfigurationPage(m_configuration);
}



const QStringList& LocalDirectoryPlugin::placeholders()
{
	static const QStringList list{LocationPlaceholder, NamePlaceholder, HostPlaceholder, MacPlaceholder, TypePlaceholder};
	return list;
}



NetworkObject LocalDirectoryPlugin::findNetworkObject(const QString& uidOrName) const
{
	const auto objects = m_configuration.networkObjects();

	const auto uid = QUuid::fromString(uidOrName);
	if (uid.isNull() == false)
	{
		return LocalObjectList::findByUid(objects, uid);
	}

	return LocalObjectList::findByName(objects, uidOrName);
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::saveConfiguration()
{
	ConfigurationManager configurationManager;
	if (configurationManager.saveConfiguration() == false)
	{
		CommandLineIO::error(configurationManager.errorString());
		return Failed;
	}

	return Successful;
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::readKeywordArguments(const QStringList& arguments,
																				  const QStringList& keywords,
																				  QMap<QString, QString>& values)
{
	for (int i = 1; i < arguments.size(); i += 2)
	{
		const auto& keyword = arguments[i];
		if (keywords.contains(keyword) == false)
		{
			CommandLineIO::error(tr("Unknown argument \"%1\".").arg(keyword));
			return InvalidArguments;
		}
		if (i + 1 >= arguments.size())
		{
			return NotEnoughArguments;
		}
		values[keyword] = arguments[i + 1];
	}

	return Successful;
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);
	const auto module = moduleName();
	const auto placeholderList = placeholders().join(QLatin1Char(' '));

	const auto file = tr("FILE");
	const auto location = tr("LOCATION");
	const auto format = tr("FORMAT-STRING-WITH-PLACEHOLDERS");
	const auto regex = tr("REGULAR-EXPRESSION-WITH-PLACEHOLDER");

	if (command == QLatin1String("import"))
	{
		CommandLineIO::printUsage(module, command, {{file, {}}},
								  {{location, LocationKeyword}, {format, FormatKeyword}, {regex, RegexKeyword}});
		CommandLineIO::printDescription(tr("Imports objects from the specified text file using the given format string or "
										   "regular expression containing one or multiple placeholders. "
										   "Valid placeholders are: %1").arg(placeholderList));
		CommandLineIO::printExamples(module, command, {
			{tr("Import simple CSV file to a single room"),
			 {QStringLiteral("computers.csv"), LocationKeyword, QStringLiteral("\"%1\"").arg(tr("Room 01")),
			  FormatKeyword, QStringLiteral("\"%name%;%host%;%mac%\"")}},
			{tr("Import CSV file with location name in first column"),
			 {QStringLiteral("computers-with-rooms.csv"), FormatKeyword, QStringLiteral("\"%location%;%name%;%mac%\"")}},
			{tr("Import text file with with key/value pairs using regular expressions"),
			 {QStringLiteral("hostlist.txt"), LocationKeyword, QStringLiteral("\"%1\"").arg(tr("Room 01")),
			  RegexKeyword, QStringLiteral("\"^NAME:(%name%:.*)\\s+HOST:(%host%:.*)$\"")}},
			{tr("Import arbitrarily formatted data"),
			 {QStringLiteral("data.txt"), RegexKeyword,
			  QStringLiteral("'^\"(%location%:[^\"]+)\";\"(%host%:[a-z\\d\\.]+)\".*$'")}},
		});
		return NoResult;
	}

	if (command == QLatin1String("export"))
	{
		CommandLineIO::printUsage(module, command, {{file, {}}}, {{location, LocationKeyword}, {format, FormatKeyword}});
		CommandLineIO::printDescription(tr("Exports objects to the specified text file using the given format string "
										   "containing one or multiple placeholders. "
										   "Valid placeholders are: %1").arg(placeholderList));
		CommandLineIO::printExamples(module, command, {
			{tr("Export all objects to a CSV file"),
			 {QStringLiteral("objects.csv"), FormatKeyword, QStringLiteral("\"%type%;%name%;%host%;%mac%\"")}},
			{tr("Export all computers in a specific location to a CSV file"),
			 {QStringLiteral("computers.csv"), LocationKeyword, QStringLiteral("\"%1\"").arg(tr("Room 01")),
			  FormatKeyword, QStringLiteral("\"%name%;%host%;%mac%\"")}},
		});
		return NoResult;
	}

	if (command == QLatin1String("add"))
	{
		const auto type = tr("TYPE");
		const auto parent = tr("PARENT");
		CommandLineIO::printUsage(module, command, {{type, {}}, {tr("NAME"), {}}},
								  {{tr("HOST ADDRESS"), {}}, {tr("MAC ADDRESS"), {}}, {parent, {}}});
		CommandLineIO::printDescription(tr("Adds an object where %1 can be one of \"%2\" or \"%3\". "
										   "%4 can be specified by name or UUID.")
											.arg(type, LocationType, ComputerType, parent));
		CommandLineIO::printExamples(module, command, {
			{tr("Add a room"), {LocationType, QStringLiteral("\"%1\"").arg(tr("Room 01"))}},
			{tr("Add a computer to room %1").arg(QStringLiteral("\"%1\"").arg(tr("Room 01"))),
			 {ComputerType, QStringLiteral("\"%1\"").arg(tr("Computer 01")), QStringLiteral("pc01.school.example"),
			  QStringLiteral("11:22:33:44:55:66"), QStringLiteral("\"%1\"").arg(tr("Room 01"))}},
		});
		return NoResult;
	}

	if (command == QLatin1String("remove"))
	{
		const auto object = tr("OBJECT");
		CommandLineIO::printUsage(module, command, {{object, {}}});
		CommandLineIO::printDescription(tr("Removes the specified object from the directory. %1 can be specified by "
										   "name or UUID. Removing a location will also remove all related computers.")
											.arg(object));
		CommandLineIO::printExamples(module, command, {
			{tr("Remove a computer by name"), {QStringLiteral("\"%1\"").arg(tr("Computer 01"))}},
			{tr("Remove an object by UUID"), {QStringLiteral("068914fc-0f87-45df-a5b9-099a2a6d9141")}},
		});
		return NoResult;
	}

	if (command == QLatin1String("list"))
	{
		CommandLineIO::printUsage(module, command, {}, {{location, {}}});
		CommandLineIO::printDescription(tr("Lists all locations and their computers, or only the locations of the "
										   "given name and their computers."));
		return NoResult;
	}

	if (command == QLatin1String("dump"))
	{
		CommandLineIO::printUsage(module, command, {}, {{tr("OBJECT"), {}}});
		CommandLineIO::printDescription(tr("Shows a table with all locations and computers, or only with the given "
										   "object. The object can be specified by name or UUID."));
		return NoResult;
	}

	if (command == QLatin1String("clear"))
	{
		CommandLineIO::printUsage(module, command, {});
		CommandLineIO::printDescription(tr("Removes all locations and computers from the directory."));
		return NoResult;
	}

	// talvo-cli describes a command without help of its own by its line of the command list
	return InvalidCommand;
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_add(const QStringList& arguments)
{
	if (arguments.size() < 2)
	{
		return NotEnoughArguments;
	}

	const auto& type = arguments[0];
	const auto& name = arguments[1];

	NetworkObject object;
	if (type == LocationType)
	{
		object = NetworkObject(NetworkObject::Type::Location, name);
	}
	else if (type == ComputerType)
	{
		auto hostAddress = arguments.value(2);
		if (hostAddress.isEmpty())
		{
			hostAddress = name;
		}

		NetworkObject::Uid parentUid;
		if (arguments.size() > 4)
		{
			const auto parent = findNetworkObject(arguments[4]);
			parentUid = parent.uid();
			if (parentUid.isNull())
			{
				// scripts rely on the command succeeding, but the computer shows in no location
				CommandLineIO::warning(tr("No location or computer \"%1\" found: the computer is stored without a "
										  "location.").arg(arguments[4]));
			}
		}

		object = NetworkObject(NetworkObject::Type::Host, name, hostAddress, arguments.value(3), {}, {}, parentUid);
	}
	else
	{
		CommandLineIO::error(tr("Invalid type specified. Valid values are \"%1\" or \"%2\".").arg(LocationType, ComputerType));
		return Failed;
	}

	auto objects = m_configuration.networkObjects();
	objects.append(object.toJson());
	m_configuration.setNetworkObjects(objects);

	return saveConfiguration();
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_clear(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	m_configuration.setNetworkObjects({});

	return saveConfiguration();
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_dump(const QStringList& arguments)
{
	CommandLineIO::TableRows rows;

	if (arguments.isEmpty())
	{
		const auto objects = m_configuration.networkObjects();
		for (const auto& value : objects)
		{
			rows.append(dumpRow(NetworkObject(value.toObject())));
		}
	}
	else
	{
		rows.append(dumpRow(findNetworkObject(arguments.first())));
	}

	CommandLineIO::printTable({{tr("Object UUID"), tr("Parent UUID"), tr("Type"), tr("Name"), tr("Host address"),
								tr("MAC address")}, rows}, '-', '|', '+');

	return NoResult;
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_list(const QStringList& arguments)
{
	const auto objects = m_configuration.networkObjects();
	QSet<NetworkObject::Uid> printed;

	if (arguments.isEmpty())
	{
		printObjectTree(objects, LocalObjectList::noneObject(), printed);
	}
	else
	{
		NetworkObjectList locations;
		{
			LocalDirectory directory(m_configuration, this);
			locations = directory.queryObjects(NetworkObject::Type::Location, NetworkObject::Attribute::Name,
											   arguments.first());
		}

		for (const auto& location : std::as_const(locations))
		{
			printObjectTree(objects, location, printed);
		}
	}

	return NoResult;
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_remove(const QStringList& arguments)
{
	if (arguments.isEmpty())
	{
		return NotEnoughArguments;
	}

	const auto object = findNetworkObject(arguments.first());
	if (object.type() == NetworkObject::Type::None)
	{
		CommandLineIO::error(tr("Specified object not found."));
		return Failed;
	}

	auto objects = m_configuration.networkObjects();
	LocalObjectList::removeObject(objects, object.uid(), true);
	m_configuration.setNetworkObjects(objects);

	return saveConfiguration();
}



void LocalDirectoryPlugin::printObjectTree(const QJsonArray& objects, const NetworkObject& parent,
										   QSet<NetworkObject::Uid>& printed)
{
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		if (object.parentUid() != parent.uid())
		{
			continue;
		}

		// each object once: a repeated uid or a cycle of parents would print without end
		if (object.uid().isNull() == false)
		{
			if (printed.contains(object.uid()))
			{
				continue;
			}
			printed.insert(object.uid());
		}

		CommandLineIO::print(objectDescription(object));

		// every parentless object would count as a child of an object without uid
		if (object.uid().isNull() == false)
		{
			printObjectTree(objects, object, printed);
		}
	}
}



QString LocalDirectoryPlugin::objectDescription(const NetworkObject& object)
{
	switch (object.type())
	{
	case NetworkObject::Type::Location:
		return tr("Location \"%1\"").arg(object.name());
	case NetworkObject::Type::Host:
		return QLatin1Char('\t') + tr("Computer \"%1\" (host address: \"%2\" MAC address: \"%3\")")
									  .arg(object.name(), object.hostAddress(), object.macAddress());
	default:
		break;
	}

	return tr("Unclassified object \"%1\" with ID \"%2\"").arg(object.name(), object.uid().toString());
}



QStringList LocalDirectoryPlugin::dumpRow(const NetworkObject& object)
{
	return {object.uid().toString(QUuid::WithoutBraces), object.parentUid().toString(QUuid::WithoutBraces),
			LocalObjectList::typeName(object.type()), object.name(), object.hostAddress(), object.macAddress()};
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_import(const QStringList& arguments)
{
	if (arguments.size() < 3)
	{
		return NotEnoughArguments;
	}

	const auto& fileName = arguments[0];
	QFile inputFile(fileName);
	if (inputFile.exists() == false)
	{
		CommandLineIO::error(tr("File \"%1\" does not exist!").arg(fileName));
		return Failed;
	}
	if (inputFile.open(QFile::ReadOnly | QFile::Text) == false)
	{
		CommandLineIO::error(tr("Can't open file \"%1\" for reading!").arg(fileName));
		return Failed;
	}

	QMap<QString, QString> values;
	const auto argumentsResult = readKeywordArguments(arguments, {LocationKeyword, FormatKeyword, RegexKeyword}, values);
	if (argumentsResult != Successful)
	{
		return argumentsResult;
	}

	auto expression = values.value(RegexKeyword);
	const auto format = values.value(FormatKeyword);
	if (format.isEmpty() == false)
	{
		expression = format;
		for (const auto& placeholder : placeholders())
		{
			expression.replace(placeholder, QStringLiteral("(%1:[^\\n\\r]*)").arg(placeholder));
		}
	}

	if (expression.isEmpty())
	{
		CommandLineIO::error(tr("No format string or regular expression specified!"));
		return InvalidArguments;
	}

	if (importFile(inputFile, expression, values.value(LocationKeyword)) == false)
	{
		return Failed;
	}

	return saveConfiguration();
}



CommandLinePluginInterface::RunResult LocalDirectoryPlugin::handle_export(const QStringList& arguments)
{
	if (arguments.size() < 3)
	{
		return NotEnoughArguments;
	}

	// everything is checked before the file is touched, so a mistyped command keeps an earlier export
	QMap<QString, QString> values;
	const auto argumentsResult = readKeywordArguments(arguments, {LocationKeyword, FormatKeyword}, values);
	if (argumentsResult != Successful)
	{
		return argumentsResult;
	}

	const auto format = values.value(FormatKeyword);
	if (format.isEmpty())
	{
		CommandLineIO::error(tr("No format string specified!"));
		return InvalidArguments;
	}

	return exportFile(arguments[0], format, values.value(LocationKeyword)) ? Successful : Failed;
}



bool LocalDirectoryPlugin::importFile(QFile& inputFile, const QString& expression, const QString& location)
{
	QMap<QString, NetworkObjectList> objectsByLocation;

	int lineNumber = 0;
	while (inputFile.atEnd() == false)
	{
		++lineNumber;
		auto lineLocation = location;
		auto line = QString::fromUtf8(inputFile.readLine());
		while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
		{
			line.chop(1);
		}

		const auto object = parseLine(line, expression, lineLocation);
		if (object.type() == NetworkObject::Type::None)
		{
			CommandLineIO::error(tr("Error while parsing line %1.").arg(lineNumber));
			return false;
		}

		objectsByLocation[lineLocation].append(object);
	}

	auto networkObjects = m_configuration.networkObjects();

	// where each uid is first stored, so that adding or replacing does not scan the whole list
	QHash<NetworkObject::Uid, qsizetype> firstIndex;
	for (qsizetype i = networkObjects.size() - 1; i >= 0; --i)
	{
		firstIndex[NetworkObject(networkObjects[i].toObject()).uid()] = i;
	}
	const auto addOrReplace = [&](const NetworkObject& object) {
		const auto it = firstIndex.constFind(object.uid());
		if (it != firstIndex.constEnd())
		{
			networkObjects[*it] = object.toJson();
		}
		else
		{
			firstIndex.insert(object.uid(), networkObjects.size());
			networkObjects.append(object.toJson());
		}
	};

	for (auto it = objectsByLocation.constBegin(); it != objectsByLocation.constEnd(); ++it)
	{
		NetworkObject::Uid parentUid;
		const auto& locationName = it.key();
		if (locationName.isEmpty() == false)
		{
			const auto existingLocation = LocalObjectList::findByName(networkObjects, locationName);
			if (existingLocation.type() != NetworkObject::Type::None)
			{
				parentUid = existingLocation.uid();
			}
			else
			{
				const NetworkObject newLocation(NetworkObject::Type::Location, locationName);
				addOrReplace(newLocation);
				parentUid = newLocation.uid();
			}
		}

		for (const auto& object : it.value())
		{
			addOrReplace(NetworkObject(object.type(), object.name(), object.hostAddress(), object.macAddress(), {}, {},
									   parentUid));
		}
	}

	m_configuration.setNetworkObjects(networkObjects);

	return true;
}



NetworkObject LocalDirectoryPlugin::parseLine(const QString& line, const QString& expression, QString& location) const
{
	static const QRegularExpression placeholderGroupPattern(QStringLiteral("\\((%\\w+%):[^)]+\\)"));

	if (m_lineExpression == nullptr || m_lineExpression->source != expression)
	{
		auto prepared = std::make_unique<LineExpression>();
		prepared->source = expression;
		auto groups = placeholderGroupPattern.globalMatch(expression);
		while (groups.hasNext())
		{
			prepared->placeholders.append(groups.next().captured(1));
		}

		auto matchExpression = expression;
		for (const auto& placeholder : std::as_const(prepared->placeholders))
		{
			matchExpression.remove(placeholder + QLatin1Char(':'));
		}
		prepared->expression.setPattern(matchExpression);
		if (prepared->expression.isValid() == false)
		{
			qCritical() << "invalid regular expression" << matchExpression << prepared->expression.errorString();
		}
		m_lineExpression = std::move(prepared);
	}

	const auto& collected = m_lineExpression->placeholders;
	const auto match = m_lineExpression->expression.match(line);
	if (match.hasMatch() == false)
	{
		return LocalObjectList::noneObject();
	}

	// capture group n belongs to the n-th placeholder group; a repeated placeholder uses its first one
	const auto capture = [&](const QString& placeholder) {
		const auto index = collected.indexOf(placeholder);
		return index < 0 ? QString() : match.captured(int(index) + 1);
	};

	auto type = NetworkObject::Type::Host;
	if (collected.contains(TypePlaceholder))
	{
		type = LocalObjectList::typeFromName(capture(TypePlaceholder));
	}

	auto name = capture(NamePlaceholder).trimmed();
	auto hostAddress = capture(HostPlaceholder).trimmed();
	const auto macAddress = capture(MacPlaceholder).trimmed();

	if (type == NetworkObject::Type::Location)
	{
		return NetworkObject(NetworkObject::Type::Location, name);
	}

	if (location.isEmpty() && collected.contains(LocationPlaceholder))
	{
		location = capture(LocationPlaceholder).trimmed();
	}

	if (hostAddress.isEmpty())
	{
		hostAddress = name;
	}
	else if (name.isEmpty())
	{
		name = hostAddress;
	}

	return NetworkObject(NetworkObject::Type::Host, name, hostAddress, macAddress);
}



bool LocalDirectoryPlugin::exportFile(const QString& fileName, const QString& format, const QString& location)
{
	const auto objects = m_configuration.networkObjects();

	NetworkObject::Uid locationUid;
	if (location.isEmpty() == false)
	{
		const auto locationObject = LocalObjectList::findByName(objects, location);
		if (locationObject.type() == NetworkObject::Type::None)
		{
			CommandLineIO::error(tr("Location \"%1\" not found.").arg(location));
			return false;
		}
		locationUid = locationObject.uid();
	}

	QString text;
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		if (object.type() != NetworkObject::Type::Host)
		{
			continue;
		}

		auto locationName = location;
		if (location.isEmpty())
		{
			const auto parent = LocalObjectList::findByUid(objects, object.parentUid());
			locationName = parent.uid().isNull() ? QString() : parent.name();
		}
		else if (object.parentUid() != locationUid)
		{
			continue;
		}

		text += fillPlaceholders(format, object, locationName) + QLatin1Char('\n');
	}

	// written beside the target and moved over it once complete: a failed export leaves the old file
	const auto content = text.toUtf8();
	const QFileInfo target(fileName);
	QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
	if (file.open() == false ||
		file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) == false ||
		file.write(content) != content.size() || file.flush() == false ||
		std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0)
	{
		qCritical() << "could not write" << fileName << file.errorString();
		CommandLineIO::error(tr("Can't open file \"%1\" for writing!").arg(fileName));
		return false;
	}

	file.setAutoRemove(false);

	return true;
}



QString LocalDirectoryPlugin::fillPlaceholders(const QString& format, const NetworkObject& computer,
											   const QString& location)
{
	const std::pair<QString, QString> values[] = {
		{LocationPlaceholder, location},
		{NamePlaceholder, computer.name()},
		{HostPlaceholder, computer.hostAddress()},
		{MacPlaceholder, computer.macAddress()},
		{TypePlaceholder, LocalObjectList::typeName(computer.type())},
	};

	// one pass over the format, so values are never searched for placeholders themselves
	QString line;
	for (qsizetype i = 0; i < format.size();)
	{
		bool replaced = false;
		for (const auto& [placeholder, value] : values)
		{
			if (QStringView(format).mid(i).startsWith(placeholder))
			{
				line += value;
				i += placeholder.size();
				replaced = true;
				break;
			}
		}
		if (replaced == false)
		{
			line += format[i];
			++i;
		}
	}

	return line;
}
