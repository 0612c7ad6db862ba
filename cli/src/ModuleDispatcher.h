// Finds the command line module named by the first argument and runs the command named by the second.
#pragma once

#include <QHash>
#include <QStringList>

#include "CommandLinePluginInterface.h"

class PluginManager;

class ModuleDispatcher
{
public:
	explicit ModuleDispatcher(const PluginManager& pluginManager);

	// The process exit code for the arguments after the program name.
	int run(const QStringList& arguments) const;

private:
	int dispatch(const QString& moduleName, CommandLinePluginInterface* module, QObject* moduleObject,
				 const QStringList& arguments) const;
	int printHelp(const QString& moduleName, CommandLinePluginInterface* module, QObject* moduleObject,
				  const QString& command) const;
	static int commandSlot(const QObject* moduleObject, const QString& command);
	static CommandLinePluginInterface::RunResult invokeCommand(QObject* moduleObject, int slot,
															   const QStringList& arguments);
	int printResult(CommandLinePluginInterface::RunResult result, const QString& moduleName,
					const CommandLinePluginInterface& module) const;
	int printModules(const QString& moduleName) const;

	QHash<CommandLinePluginInterface*, QObject*> m_modules;

};
