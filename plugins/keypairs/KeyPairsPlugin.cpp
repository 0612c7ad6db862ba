#include <QFileInfo>

#include "CommandLineIO.h"
#include "KeyPairsConfigurationPage.h"
#include "KeyPairsManager.h"
#include "KeyPairsPlugin.h"
#include "KeyPairsTableModel.h"

namespace {

using RunResult = CommandLinePluginInterface::RunResult;

const auto OverwriteOption = QStringLiteral("-f");
const auto DetailsOption = QStringLiteral("details");

// On success the manager's message as information, else as error.
RunResult report(bool success, const KeyPairsManager& manager)
{
	if (success)
	{
		CommandLineIO::info(manager.resultMessage());
		return RunResult::Successful;
	}

	CommandLineIO::error(manager.resultMessage());
	return RunResult::Failed;
}

}


KeyPairsPlugin::KeyPairsPlugin(QObject* parent) :
	QObject(parent),
	m_commands({
		{QStringLiteral("create"), tr("Create new authentication key pair")},
		{QStringLiteral("delete"), tr("Delete authentication key")},
		{QStringLiteral("list"), tr("List authentication keys")},
		{QStringLiteral("import"), tr("Import public or private key")},
		{QStringLiteral("export"), tr("Export public or private key")},
		{QStringLiteral("extract"), tr("Extract public key from existing private key")},
		{QStringLiteral("setaccessgroup"), tr("Set user group allowed to access a key")},
	})
{
}



ConfigurationPage* KeyPairsPlugin::newConfigurationPage()
{
	return new KeyPairsConfigurationPage();
}



RunResult KeyPairsPlugin::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);
	if (command.isEmpty())
	{
		CommandLineIO::error(tr("Please specify the command to display help for."));
		return RunResult::NoResult;
	}

	const auto name = tr("NAME");
	const auto key = tr("KEY");
	const auto file = tr("FILE");
	const auto accessGroup = tr("ACCESS GROUP");

	const QMap<QString, std::pair<QString, QString>> help{
		{QStringLiteral("create"),
		 {QStringLiteral("<%1>").arg(name),
		  tr("This command creates a new authentication key pair with name <NAME> and saves private and public key to the "
			 "configured key directories. The parameter must be a name for the key, which may only contain letters.")}},
		{QStringLiteral("delete"),
		 {QStringLiteral("<%1>").arg(key),
		  tr("This command deletes the authentication key <KEY> from the configured key directory. Please note that a key "
			 "can't be recovered once it has been deleted.")}},
		{QStringLiteral("export"),
		 {QStringLiteral("<%1> [<%2>]").arg(key, file),
		  tr("This command exports the authentication key <KEY> to <FILE>. If <FILE> is not specified a name will be "
			 "constructed from name and type of <KEY>.")}},
		{QStringLiteral("extract"),
		 {QStringLiteral("<%1>").arg(key),
		  tr("This command extracts the public key part from the private key <KEY> and saves it as the corresponding "
			 "public key. When setting up another master computer, it is therefore sufficient to transfer the private "
			 "key only. The public key can then be extracted.")}},
		{QStringLiteral("import"),
		 {QStringLiteral("<%1> [<%2>]").arg(key, file),
		  tr("This command imports the authentication key <KEY> from <FILE>. If <FILE> is not specified a name will be "
			 "constructed from name and type of <KEY>.")}},
		{QStringLiteral("list"),
		 {QStringLiteral("[details]"),
		  tr("This command lists all available authentication keys in the configured key directory. If the option "
			 "\"%1\" is specified a table with key details will be displayed instead. Some details might be missing if a "
			 "key is not accessible e.g. due to the lack of read permissions.").arg(DetailsOption)}},
		{QStringLiteral("setaccessgroup"),
		 {QStringLiteral("<%1> <%2>").arg(key, accessGroup),
		  tr("This command adjusts file access permissions to <KEY> such that only the user group <ACCESS GROUP> has read "
			 "access to it.")}},
	};

	const auto entry = help.constFind(command);
	if (entry == help.constEnd())
	{
		CommandLineIO::error(tr("The specified command does not exist or no help is available for it."));
		return RunResult::NoResult;
	}

	CommandLineIO::print(QStringLiteral("\n%1 %2\n\n%3\n\n").arg(command, entry->first, entry->second));

	return RunResult::NoResult;
}



RunResult KeyPairsPlugin::handle_setaccessgroup(const QStringList& arguments)
{
	if (arguments.size() < 2)
	{
		return RunResult::NotEnoughArguments;
	}

	KeyPairsManager manager;
	return report(manager.setAccessGroup(arguments[0], arguments[1]), manager);
}



RunResult KeyPairsPlugin::handle_create(const QStringList& arguments)
{
	if (arguments.isEmpty())
	{
		return RunResult::NotEnoughArguments;
	}

	KeyPairsManager manager;
	return report(manager.createKeyPair(arguments.first()), manager);
}



RunResult KeyPairsPlugin::handle_delete(const QStringList& arguments)
{
	if (arguments.isEmpty())
	{
		return RunResult::NotEnoughArguments;
	}

	const auto name = arguments[0].section(QLatin1Char('/'), 0, 0);
	const auto type = arguments[0].section(QLatin1Char('/'), 1, 1);

	KeyPairsManager manager;
	return report(manager.deleteKey(name, type), manager);
}



RunResult KeyPairsPlugin::handle_export(const QStringList& arguments)
{
	if (arguments.isEmpty())
	{
		return RunResult::NotEnoughArguments;
	}

	const auto name = arguments[0].section(QLatin1Char('/'), 0, 0);
	const auto type = arguments[0].section(QLatin1Char('/'), 1, 1);

	// "-f" only allows overwriting: taken as the output file, it would write a file named like the option
	auto outputFile = arguments.value(1);
	if (outputFile.isEmpty() || outputFile == OverwriteOption)
	{
		outputFile = KeyPairsManager::exportedKeyFileName(name, type);
	}

	KeyPairsManager manager;
	return report(manager.exportKey(name, type, outputFile, arguments.contains(OverwriteOption)), manager);
}



RunResult KeyPairsPlugin::handle_import(const QStringList& arguments)
{
	if (arguments.isEmpty())
	{
		return RunResult::NotEnoughArguments;
	}

	if (QFileInfo::exists(arguments[0]))
	{
		CommandLineIO::error(tr("Please specify the key name (e.g. \"teacher/public\") as the first argument."));
		return RunResult::InvalidArguments;
	}

	const auto name = arguments[0].section(QLatin1Char('/'), 0, 0);
	const auto type = arguments[0].section(QLatin1Char('/'), 1, 1);

	auto inputFile = arguments.value(1);
	if (inputFile.isEmpty())
	{
		inputFile = KeyPairsManager::exportedKeyFileName(name, type);
	}

	KeyPairsManager manager;
	return report(manager.importKey(name, type, inputFile), manager);
}



RunResult KeyPairsPlugin::handle_list(const QStringList& arguments)
{
	if (arguments.value(0) == DetailsOption)
	{
		printKeyDetails();
	}
	else
	{
		const auto keys = KeyPairsManager().listKeys();
		for (const auto& key : keys)
		{
			CommandLineIO::print(key);
		}
	}

	return RunResult::NoResult;
}



RunResult KeyPairsPlugin::handle_extract(const QStringList& arguments)
{
	if (arguments.isEmpty())
	{
		return RunResult::NotEnoughArguments;
	}

	KeyPairsManager manager;
	return report(manager.extractPublicKey(arguments.first()), manager);
}



void KeyPairsPlugin::printKeyDetails()
{
	KeyPairsTableModel model;
	model.reload();

	CommandLineIO::TableRows rows;
	for (int row = 0; row < model.rowCount(); ++row)
	{
		QStringList cells;
		for (int column = 0; column < model.columnCount(); ++column)
		{
			cells.append(model.data(model.index(row, column)).toString());
		}
		rows.append(cells);
	}

	CommandLineIO::printTable({{tr("NAME"), tr("TYPE"), tr("PAIR ID"), tr("ACCESS GROUP")}, rows}, '-', '|', '+');
}
