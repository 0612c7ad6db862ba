#include "CommandLineIO.h"
#include "ModuleCommandList.h"
#include "ServiceControlCommands.h"
#include "TalvoServiceControl.h"


ServiceControlCommands::ServiceControlCommands(QObject* parent) :
	QObject(parent),
	m_commands({
		{QStringLiteral("register"), tr("Register Lumeno Service")},
		{QStringLiteral("unregister"), tr("Unregister Lumeno Service")},
		{QStringLiteral("start"), tr("Start Lumeno Service")},
		{QStringLiteral("stop"), tr("Stop Lumeno Service")},
		{QStringLiteral("restart"), tr("Restart Lumeno Service")},
		{QStringLiteral("status"), tr("Query status of Lumeno Service")},
	})
{
}



CommandLinePluginInterface::RunResult ServiceControlCommands::handle_register(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	TalvoServiceControl serviceControl(nullptr);
	serviceControl.registerService();
	return serviceControl.isServiceRegistered() ? Successful : Failed;
}



CommandLinePluginInterface::RunResult ServiceControlCommands::handle_unregister(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	TalvoServiceControl serviceControl(nullptr);
	serviceControl.unregisterService();
	return serviceControl.isServiceRegistered() == false ? Successful : Failed;
}



CommandLinePluginInterface::RunResult ServiceControlCommands::handle_start(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	TalvoServiceControl serviceControl(nullptr);
	serviceControl.startService();
	return serviceControl.isServiceRunning() ? Successful : Failed;
}



CommandLinePluginInterface::RunResult ServiceControlCommands::handle_stop(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	TalvoServiceControl serviceControl(nullptr);
	serviceControl.stopService();
	return serviceControl.isServiceRunning() == false ? Successful : Failed;
}



CommandLinePluginInterface::RunResult ServiceControlCommands::handle_restart(const QStringList& arguments)
{
	handle_stop(arguments);
	return handle_start(arguments);
}



CommandLinePluginInterface::RunResult ServiceControlCommands::handle_status(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	TalvoServiceControl serviceControl(nullptr);
	CommandLineIO::print(serviceControl.isServiceRunning() ? tr("Service is running") : tr("Service is not running"));
	return NoResult;
}



CommandLinePluginInterface::RunResult ServiceControlCommands::handle_help(const QStringList& arguments)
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
