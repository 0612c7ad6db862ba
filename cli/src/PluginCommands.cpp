#include "CommandLineIO.h"
#include "ModuleCommandList.h"
#include "PluginCommands.h"
#include "PluginManager.h"
#include "TalvoCore.h"


PluginCommands::PluginCommands(QObject* parent) :
	QObject(parent),
	m_commands({
		{QStringLiteral("list"), tr("List names of all installed plugins")},
		{QStringLiteral("show"), tr("Show table with details of all installed plugins")},
	})
{
}



CommandLinePluginInterface::RunResult PluginCommands::handle_list(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	for (const auto* pluginInterface : TalvoCore::pluginManager().pluginInterfaces())
	{
		CommandLineIO::print(pluginInterface->name());
	}

	return NoResult;
}



CommandLinePluginInterface::RunResult PluginCommands::handle_show(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	CommandLineIO::TableRows rows;
	for (const auto* pluginInterface : TalvoCore::pluginManager().pluginInterfaces())
	{
		rows.append({pluginInterface->name(), pluginInterface->description(), pluginInterface->version().toString(),
					 pluginInterface->uid().toString(QUuid::WithoutBraces)});
	}
	std::sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
		return a.first() < b.first();
	});

	CommandLineIO::printTable({{tr("Name"), tr("Description"), tr("Version"), tr("UID")}, rows}, '-', '|', '+');

	return NoResult;
}



CommandLinePluginInterface::RunResult PluginCommands::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);
	if (command.isEmpty())
	{
		printModuleCommands(*this);
		return NoResult;
	}

	if (m_commands.contains(command) == false)
	{
		return InvalidCommand;
	}

	printCommandHelp(*this, command);
	return NoResult;
}
