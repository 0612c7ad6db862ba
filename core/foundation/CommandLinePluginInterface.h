// A module of talvo-cli; each command is a slot "handle_<command>(QStringList)".
#pragma once

#include <QObject>
#include <QStringList>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT CommandLinePluginInterface
{
	Q_GADGET
public:
	enum RunResult {
		Unknown,
		Successful,
		Failed,
		InvalidArguments,
		NotEnoughArguments,
		EmptyCommand,
		InvalidCommand,
		NoResult = 8,
		RunResultCount
	};
	Q_ENUM(RunResult)

	virtual QString moduleName() const = 0;
	virtual QString moduleHelp() const = 0;
	virtual QStringList commandNames() const = 0;
	virtual QString helpForCommand(const QString& command) const = 0;

};

#define CommandLinePluginInterface_iid "io.talvo.Talvo.Plugins.CommandLinePluginInterface"

Q_DECLARE_INTERFACE(CommandLinePluginInterface, CommandLinePluginInterface_iid)
