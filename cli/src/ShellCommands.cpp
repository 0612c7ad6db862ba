#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <iostream>
#include <string>

#include "CommandLineIO.h"
#include "ModuleCommandList.h"
#include "ShellCommands.h"


ShellCommands::ShellCommands(QObject* parent) :
	QObject(parent),
	m_commands({
		{QStringLiteral("run"), tr("Run command file")},
	})
{
}



CommandLinePluginInterface::RunResult ShellCommands::handle_main()
{
	const auto prompt = QStringLiteral("Lumeno> ").toUtf8();

	std::string line;
	for (;;)
	{
		std::fwrite(prompt.constData(), 1, size_t(prompt.size()), stdout);
		std::fflush(stdout);

		if (std::getline(std::cin, line).fail())
		{
			break;
		}
		const auto text = QString::fromStdString(line);
		if (text == QLatin1String("exit"))
		{
			break;
		}
		runCommandLine(text);
	}

	return NoResult;
}



CommandLinePluginInterface::RunResult ShellCommands::handle_run(const QStringList& arguments)
{
	const auto fileName = arguments.value(0);

	QFile file(fileName);
	if (file.exists() == false || file.open(QFile::ReadOnly | QFile::Text) == false)
	{
		CommandLineIO::error(tr("File \"%1\" does not exist!").arg(fileName));
		return Failed;
	}

	// the last line counts even without a line feed after it
	while (file.atEnd() == false)
	{
		auto line = QString::fromUtf8(file.readLine());
		if (line.endsWith(QLatin1Char('\n')))
		{
			line.chop(1);
		}
		runCommandLine(line);
	}

	return Successful;
}



CommandLinePluginInterface::RunResult ShellCommands::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);
	if (command.isEmpty())
	{
		printModuleCommands(*this);
		return NoResult;
	}

	if (command == QLatin1String("run"))
	{
		printCommandHelp(*this, command, {{tr("FILE"), {}}}, {},
						 tr("Runs every line of the file as the arguments of a talvo-cli command, one after the other."));
		return NoResult;
	}

	if (m_commands.contains(command) == false)
	{
		return InvalidCommand;
	}

	printCommandHelp(*this, command);
	return NoResult;
}



void ShellCommands::runCommandLine(const QString& line)
{
	// the child writes to the same console; what this process wrote must come out before
	std::fflush(stdout);
	QProcess::execute(QCoreApplication::applicationFilePath(), QProcess::splitCommand(line));
}
