// The command list of one command line module, as the dispatcher and the modules' help print it.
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
