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
	const auto moduleName = arguments.value(0);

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
	const auto* metaObject = moduleObject->metaObject();

	if (arguments.isEmpty() == false)
	{
		const auto command = arguments.first();
		const auto signature = QMetaObject::normalizedSignature(qUtf8Printable(QStringLiteral("handle_%1(QStringList)").arg(command)));
		const auto index = metaObject->indexOfMethod(signature.constData());
		if (index < 0)
		{
			result = CommandLinePluginInterface::InvalidCommand;
		}
		else if (metaObject->method(index).invoke(moduleObject, Qt::DirectConnection,
												  Q_RETURN_ARG(CommandLinePluginInterface::RunResult, result),
												  Q_ARG(QStringList, arguments.mid(1))) == false)
		{
			qCritical() << "could not invoke command" << command << "of module" << moduleName;
			result = CommandLinePluginInterface::Unknown;
		}
	}
	else
	{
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
