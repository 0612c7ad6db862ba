// The command list and the help of one command of a command line module, as the dispatcher and the modules print them.
#pragma once

#include <QCoreApplication>

#include "CommandLineIO.h"
#include "CommandLinePluginInterface.h"

inline void printModuleCommands(const CommandLinePluginInterface& module)
{
	CommandLineIO::print(QCoreApplication::translate("TalvoCore", "Available commands:"));

	auto commands = module.commandNames();
	commands.sort(Qt::CaseSensitive);
	for (const auto& command : std::as_const(commands))
	{
		CommandLineIO::print(QStringLiteral("    %1 - %2").arg(command, module.helpForCommand(command)));
	}
}

// Usage and description of a command; without a description of its own, its line of the command list describes it.
inline void printCommandHelp(const CommandLinePluginInterface& module, const QString& command,
							 const CommandLineIO::Arguments& mandatoryArguments = {},
							 const CommandLineIO::Arguments& optionalArguments = {}, const QString& description = {})
{
	CommandLineIO::printUsage(module.moduleName(), command, mandatoryArguments, optionalArguments);
	CommandLineIO::printDescription(description.isEmpty() ? module.helpForCommand(command) : description);
}
