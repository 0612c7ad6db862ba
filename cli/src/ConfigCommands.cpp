#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUuid>

#include <cstdio>
#include <iostream>
#include <string>

#include "CommandLineIO.h"
#include "ConfigCommands.h"
#include "ConfigurationJsonStore.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperty.h"
#include "CryptoCore.h"
#include "ModuleCommandList.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

// One line from standard input without its line end.
QString readLineFromStandardInput()
{
	std::string line;
	if (std::getline(std::cin, line).fail() && line.empty())
	{
		return {};
	}
	auto text = QString::fromStdString(line);
	if (text.endsWith(QLatin1Char('\r')))
	{
		text.chop(1);
	}
	return text;
}

}


ConfigCommands::ConfigCommands(QObject* parent) :
	QObject(parent),
	m_commands({
		{QStringLiteral("clear"), tr("Clear system-wide Lumeno configuration")},
		{QStringLiteral("list"), tr("List all configuration keys and values")},
		{QStringLiteral("import"), tr("Import configuration from given file")},
		{QStringLiteral("export"), tr("Export configuration to given file")},
		{QStringLiteral("get"), tr("Read and output configuration value for given key")},
		{QStringLiteral("set"), tr("Write given value to given configuration key "
								   "(a password given as \"-\" is read from standard input)")},
		{QStringLiteral("unset"), tr("Unset (remove) given configuration key")},
		{QStringLiteral("upgrade"), tr("Upgrade and save configuration of program and plugins")},
	})
{
}



QString ConfigCommands::formatConfigurationValue(const QVariant& value)
{
	switch (value.userType())
	{
	case QMetaType::Bool:
	case QMetaType::Int:
	case QMetaType::UInt:
	case QMetaType::QString:
	case QMetaType::QUuid:
		return value.toString();
	case QMetaType::QStringList:
		return value.toStringList().join(QLatin1Char(';'));
	case QMetaType::QJsonArray:
		return QString::fromUtf8(QJsonDocument(value.toJsonArray()).toJson(QJsonDocument::Compact));
	case QMetaType::QJsonObject:
		return QString::fromUtf8(QJsonDocument(value.toJsonObject()).toJson(QJsonDocument::Compact));
	default:
		break;
	}

	if (value.metaType().flags().testFlag(QMetaType::IsEnumeration))
	{
		return QString::number(value.toInt());
	}

	return {};
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_clear(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	ConfigurationManager configurationManager;
	return configurationManager.clearConfiguration() ? Successful : Failed;
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_list(const QStringList& arguments)
{
	const auto mode = arguments.value(0);
	if (mode == QLatin1String("defaults"))
	{
		printConfigurationKeys(ListMode::Defaults);
	}
	else if (mode == QLatin1String("types"))
	{
		printConfigurationKeys(ListMode::Types);
	}
	else
	{
		printConfigurationKeys(ListMode::Values);
	}

	return NoResult;
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_import(const QStringList& arguments)
{
	const auto fileName = arguments.value(0);
	// a link that leads nowhere, or round in a loop, is there but cannot be read
	const QFileInfo fileInfo(fileName);
	if (fileName.isEmpty() || (fileInfo.exists() == false && fileInfo.isSymLink() == false))
	{
		return fail(tr("Please specify an existing configuration file to import."));
	}

	if (fileInfo.isReadable() == false)
	{
		return fail(tr("Configuration file is not readable!"));
	}

	Configuration::JsonStore store(Configuration::Store::Scope::System, fileName);
	TalvoConfiguration imported(&store);
	// a FIFO, a device or a directory; the store has not opened it
	if (store.status() == Configuration::Store::Status::AccessError)
	{
		return fail(tr("Configuration file is not readable!"));
	}
	// a file that does not read as a configuration would otherwise pass for an empty one
	if (store.status() != Configuration::Store::Status::NoError)
	{
		return fail(tr("Configuration file could not be read as a configuration!"));
	}

	TalvoCore::config() += imported;

	return storeAndApplyConfiguration();
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_export(const QStringList& arguments)
{
	const auto fileName = arguments.value(0);
	if (fileName.isEmpty())
	{
		return fail(tr("Please specify a valid filename for the configuration export."));
	}

	const QFileInfo fileInfo(fileName);
	if (fileInfo.exists() && (fileInfo.isWritable() == false || fileInfo.isFile() == false))
	{
		return fail(tr("Output file is not writable!"));
	}

	if (fileInfo.exists() == false && QFileInfo(fileInfo.absolutePath()).isWritable() == false)
	{
		return fail(tr("Output directory is not writable!"));
	}

	// the export holds the stored passwords in a form this computer can decrypt
	const auto existed = fileInfo.exists();
	if (makeOwnerOnlyFile(fileName) == false)
	{
		return fail(tr("Output file is not writable!"));
	}

	Configuration::JsonStore store(Configuration::Store::Scope::System, fileName);
	if (store.flush(&TalvoCore::config()) == false)
	{
		if (existed == false)
		{
			QFile::remove(fileName);
		}
		return fail(tr("Output file is not writable!"));
	}

	return Successful;
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_get(const QStringList& arguments)
{
	const auto keyPath = arguments.value(0);
	if (keyPath.isEmpty())
	{
		return fail(tr("Please specify a valid key."));
	}

	const auto [key, parentKey] = splitKeyPath(keyPath);
	const auto& config = TalvoCore::config();
	if (config.hasValue(key, parentKey) == false)
	{
		return fail(tr("Specified key does not exist in current configuration!"));
	}

	CommandLineIO::print(formatConfigurationValue(config.value(key, parentKey, {})));

	return NoResult;
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_set(const QStringList& arguments)
{
	const auto keyPath = arguments.value(0);
	auto valueText = arguments.value(1);
	const auto typeWord = arguments.value(2);

	if (keyPath.isEmpty())
	{
		return fail(tr("Please specify a valid key."));
	}
	if (valueText.isEmpty())
	{
		return fail(tr("Please specify a valid value."));
	}

	const auto [key, parentKey] = splitKeyPath(keyPath);
	auto& config = TalvoCore::config();

	int currentType = QMetaType::UnknownType;
	if (const auto* property = Configuration::Property::find(&config, key, parentKey))
	{
		currentType = property->variantValue().userType();
	}

	QVariant value;
	if (typeWord == QLatin1String("json") || currentType == QMetaType::QJsonArray)
	{
		value = QJsonDocument::fromJson(valueText.toUtf8()).array();
	}
	else if (key.contains(QLatin1String("password"), Qt::CaseInsensitive) || typeWord == QLatin1String("password"))
	{
		// a password on the command line would stand in the process list for everyone to read
		if (valueText == QLatin1String(PasswordFromStandardInput))
		{
			valueText = readLineFromStandardInput();
			if (valueText.isEmpty())
			{
				return fail(tr("Please specify a valid value."));
			}
		}
		const auto encrypted = TalvoCore::cryptoCore()->encryptPassword(CryptoCore::PlaintextPassword(valueText.toUtf8()));
		// an empty text in its place would pass for a stored password
		if (encrypted.isEmpty())
		{
			return fail(tr("The password could not be encrypted."));
		}
		value = encrypted;
	}
	else if (typeWord == QLatin1String("list") || currentType == QMetaType::QStringList)
	{
		value = valueText.split(QLatin1Char(';'));
	}
	else
	{
		value = valueText;
	}

	config.setValue(key, value, parentKey);

	return storeAndApplyConfiguration();
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_unset(const QStringList& arguments)
{
	const auto keyPath = arguments.value(0);
	if (keyPath.isEmpty())
	{
		return fail(tr("Please specify a valid key."));
	}

	const auto [key, parentKey] = splitKeyPath(keyPath);
	TalvoCore::config().removeValue(key, parentKey);

	return storeAndApplyConfiguration();
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_upgrade(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	return storeAndApplyConfiguration();
}



CommandLinePluginInterface::RunResult ConfigCommands::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);
	if (command.isEmpty())
	{
		printModuleCommands(*this);
		return NoResult;
	}

	const auto key = tr("KEY");
	const auto file = tr("FILE");

	if (command == QLatin1String("list"))
	{
		printCommandHelp(*this, command, {}, {{tr("MODE"), {}}},
						 tr("Lists all configuration keys with their current values. With the mode \"defaults\" the "
							"default values are listed instead, with \"types\" the types of the values."));
	}
	else if (command == QLatin1String("get"))
	{
		printCommandHelp(*this, command, {{key, {}}}, {},
						 tr("Prints the value stored for the key, such as Network/TalvoServerPort."));
	}
	else if (command == QLatin1String("set"))
	{
		printCommandHelp(*this, command, {{key, {}}, {tr("VALUE"), {}}}, {{tr("TYPE"), {}}},
						 tr("Writes the value to the key and applies the configuration. The type \"json\" stores a "
							"JSON array, \"list\" a list separated by semicolons and \"password\" an encrypted "
							"password, as does any key whose name contains \"password\". A password given as \"-\" "
							"is read from standard input."));
	}
	else if (command == QLatin1String("unset"))
	{
		printCommandHelp(*this, command, {{key, {}}}, {},
						 tr("Removes the key from the configuration and applies the configuration."));
	}
	else if (command == QLatin1String("import"))
	{
		printCommandHelp(*this, command, {{file, {}}}, {},
						 tr("Merges the configuration in the JSON file into the system configuration and applies it."));
	}
	else if (command == QLatin1String("export"))
	{
		printCommandHelp(*this, command, {{file, {}}}, {},
						 tr("Writes the whole system configuration to the JSON file, readable by its owner only."));
	}
	else if (m_commands.contains(command))
	{
		printCommandHelp(*this, command);
	}
	else
	{
		return InvalidCommand;
	}

	return NoResult;
}



std::pair<QString, QString> ConfigCommands::splitKeyPath(const QString& keyPath)
{
	auto parts = keyPath.split(QLatin1Char('/'));
	const auto key = parts.takeLast();
	return {key, parts.join(QLatin1Char('/'))};
}



void ConfigCommands::printConfigurationKeys(ListMode mode) const
{
	QTextStream stream(stdout);

	const auto properties = TalvoCore::config().findChildren<Configuration::Property*>();
	for (const auto* property : properties)
	{
		if (property->flags().testFlag(Configuration::Property::Flag::Legacy))
		{
			continue;
		}

		const auto keyPath = property->parentKey().isEmpty()
								 ? property->key()
								 : QStringLiteral("%1/%2").arg(property->parentKey(), property->key());

		QString text;
		switch (mode)
		{
		case ListMode::Values:
			text = formatConfigurationValue(property->variantValue());
			break;
		case ListMode::Defaults:
			text = formatConfigurationValue(property->defaultValue());
			break;
		case ListMode::Types:
			text = QStringLiteral("[%1]").arg(
				QString::fromLatin1(property->defaultValue().typeName()).remove(QLatin1Char('Q')).toLower());
			break;
		}

		stream << keyPath << "=" << text << "\n";
	}

	stream.flush();
}



CommandLinePluginInterface::RunResult ConfigCommands::storeAndApplyConfiguration() const
{
	ConfigurationManager configurationManager;
	if (configurationManager.saveConfiguration() == false || configurationManager.applyConfiguration() == false)
	{
		return fail(configurationManager.errorString());
	}

	return Successful;
}



CommandLinePluginInterface::RunResult ConfigCommands::fail(const QString& message) const
{
	CommandLineIO::error(message);
	return Failed;
}



// Made owner-only before anything is written into it, and kept so when the store replaces it.
bool ConfigCommands::makeOwnerOnlyFile(const QString& fileName)
{
	const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

	QFile file(fileName);
	if (file.exists())
	{
		if (file.setPermissions(ownerOnly) == false)
		{
			qCritical() << "could not make" << fileName << "owner-only:" << file.errorString();
			return false;
		}
		return true;
	}

	if (file.open(QFile::WriteOnly | QFile::NewOnly, ownerOnly) == false)
	{
		qCritical() << "could not create" << fileName << file.errorString();
		return false;
	}
	return true;
}
