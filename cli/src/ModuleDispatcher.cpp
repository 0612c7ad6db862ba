#include <QCoreApplication>
#include <QMetaMethod>

#include "CommandLineIO.h"
#include "ModuleCommandList.h"
#include "ModuleDispatcher.h"
#include "PluginManager.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = -1;

QString tr(const char* text)
{
	return QCoreApplication::translate("TalvoCore", text);
}

bool isHelpOption(const QString& word)
{
	return word == QLatin1String("--help") || word == QLatin1String("-h");
}

// "help" and the usual options ask the same everywhere: the program, a module or a command
bool isHelpWord(const QString& word)
{
	return word == QLatin1String("help") || isHelpOption(word);
}

}


ModuleDispatcher::ModuleDispatcher(const PluginManager& pluginManager)
{
	const auto objects = pluginManager.pluginObjects();
	for (auto* object : objects)
	{
		auto* module = object ? qobject_cast<CommandLinePluginInterface*>(object) : nullptr;
		if (module)
		{
			m_modules[module] = object;
		}
	}
}



int ModuleDispatcher::run(const QStringList& arguments) const
{
	auto moduleName = arguments.value(0);
	if (isHelpOption(moduleName))
	{
		moduleName = QStringLiteral("help");
	}

	for (auto it = m_modules.constBegin(); it != m_modules.constEnd(); ++it)
	{
		if (it.key()->moduleName() == moduleName)
		{
			return dispatch(moduleName, it.key(), it.value(), arguments.mid(1));
		}
	}

	return printModules(moduleName);
}



int ModuleDispatcher::dispatch(const QString& moduleName, CommandLinePluginInterface* module, QObject* moduleObject,
							   const QStringList& arguments) const
{
	auto result = CommandLinePluginInterface::Unknown;

	if (arguments.isEmpty() == false)
	{
		const auto& command = arguments.first();
		if (isHelpWord(command))
		{
			return printHelp(moduleName, module, moduleObject, arguments.value(1));
		}
		if (isHelpOption(arguments.value(1)))
		{
			return printHelp(moduleName, module, moduleObject, command);
		}

		const auto slot = commandSlot(moduleObject, command);
		result = slot < 0 ? CommandLinePluginInterface::InvalidCommand : invokeCommand(moduleObject, slot, arguments.mid(1));
	}
	else
	{
		const auto* metaObject = moduleObject->metaObject();
		const auto index = metaObject->indexOfMethod("handle_main()");
		if (index < 0)
		{
			result = CommandLinePluginInterface::EmptyCommand;
		}
		else if (metaObject->method(index).invoke(moduleObject, Qt::DirectConnection,
												  Q_RETURN_ARG(CommandLinePluginInterface::RunResult, result)) == false)
		{
			qCritical() << "could not invoke the main command of module" << moduleName;
			result = CommandLinePluginInterface::Unknown;
		}
	}

	return printResult(result, moduleName, *module);
}



// The module's list of commands without a command, the command's usage with one: the module's own help where it
// has one for the command, else the command's line of the list.
int ModuleDispatcher::printHelp(const QString& moduleName, CommandLinePluginInterface* module, QObject* moduleObject,
								const QString& command) const
{
	if (command.isEmpty() || isHelpWord(command))
	{
		printModuleCommands(*module);
		return ExitSuccess;
	}

	if (module->commandNames().contains(command) == false && commandSlot(moduleObject, command) < 0)
	{
		return printResult(CommandLinePluginInterface::InvalidCommand, moduleName, *module);
	}

	const auto helpSlot = commandSlot(moduleObject, QStringLiteral("help"));
	const auto result = helpSlot < 0 ? CommandLinePluginInterface::InvalidCommand
									 : invokeCommand(moduleObject, helpSlot, {command});
	if (result != CommandLinePluginInterface::NoResult && result != CommandLinePluginInterface::Successful)
	{
		printCommandHelp(*module, command);
	}

	return ExitSuccess;
}



int ModuleDispatcher::commandSlot(const QObject* moduleObject, const QString& command)
{
	const auto signature = QMetaObject::normalizedSignature(qUtf8Printable(QStringLiteral("handle_%1(QStringList)").arg(command)));
	return moduleObject->metaObject()->indexOfMethod(signature.constData());
}



CommandLinePluginInterface::RunResult ModuleDispatcher::invokeCommand(QObject* moduleObject, int slot,
																	  const QStringList& arguments)
{
	auto result = CommandLinePluginInterface::Unknown;
	const auto method = moduleObject->metaObject()->method(slot);
	if (method.invoke(moduleObject, Qt::DirectConnection, Q_RETURN_ARG(CommandLinePluginInterface::RunResult, result),
					  Q_ARG(QStringList, arguments)) == false)
	{
		qCritical() << "could not invoke" << method.methodSignature() << "of" << moduleObject->metaObject()->className();
		return CommandLinePluginInterface::Unknown;
	}
	return result;
}



int ModuleDispatcher::printResult(CommandLinePluginInterface::RunResult result, const QString& moduleName,
								  const CommandLinePluginInterface& module) const
{
	switch (result)
	{
	case CommandLinePluginInterface::Successful:
		CommandLineIO::print(tr("[OK]"));
		return ExitSuccess;
	case CommandLinePluginInterface::NoResult:
		return ExitSuccess;
	case CommandLinePluginInterface::Failed:
		CommandLineIO::print(tr("[FAIL]"));
		return ExitFailure;
	case CommandLinePluginInterface::InvalidArguments:
		CommandLineIO::error(tr("Invalid arguments given"));
		return ExitFailure;
	case CommandLinePluginInterface::NotEnoughArguments:
		CommandLineIO::error(tr("Not enough arguments given - use \"%1 help\" for more information").arg(moduleName));
		return ExitFailure;
	case CommandLinePluginInterface::EmptyCommand:
		CommandLineIO::error(tr("No command given"));
		printModuleCommands(module);
		return ExitFailure;
	case CommandLinePluginInterface::InvalidCommand:
		CommandLineIO::error(tr("Invalid command given"));
		printModuleCommands(module);
		return ExitFailure;
	default:
		break;
	}

	CommandLineIO::error(tr("Unknown command result"));
	return ExitFailure;
}



int ModuleDispatcher::printModules(const QString& moduleName) const
{
	int exitCode = ExitFailure;
	if (moduleName == QLatin1String("help"))
	{
		CommandLineIO::print(tr("Available modules:"));
		exitCode = ExitSuccess;
	}
	else
	{
		CommandLineIO::error(tr("No module specified or module not found - available modules are:"));
	}

	QStringList lines;
	for (auto it = m_modules.constBegin(); it != m_modules.constEnd(); ++it)
	{
		lines.append(QStringLiteral("%1 - %2").arg(it.key()->moduleName(), it.key()->moduleHelp()));
	}
	lines.sort(Qt::CaseSensitive);
	for (const auto& line : std::as_const(lines))
	{
		CommandLineIO::print(QStringLiteral("    ") + line);
	}

	return exitCode;
}
