// talvo-cli: runs one command of a command line module, or answers the version and about requests.
#include <QApplication>
#include <QLibraryInfo>
#include <QSysInfo>

#include "CommandLineIO.h"
#include "ConfigCommands.h"
#include "FeatureCommands.h"
#include "ModuleDispatcher.h"
#include "PluginCommands.h"
#include "PluginManager.h"
#include "ServiceControlCommands.h"
#include "ShellCommands.h"
#include "TalvoCore.h"
#include "crypto/Crypto.h"

namespace {

// Without any display a widget application ends at once; the commands need none, and the few
// that would show a dialog fail cleanly on the window-less platform.
void chooseWindowlessPlatformWithoutDisplay()
{
	if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
		qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
	{
		qputenv("QT_QPA_PLATFORM", "offscreen");
	}
}

void printAbout()
{
	CommandLineIO::print(QStringLiteral("Lumeno: %1 (%2)").arg(TalvoCore::versionString(), QStringLiteral(__DATE__)));
	CommandLineIO::print(QStringLiteral("Qt: %1 (built against %2/%3)")
							 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR), QSysInfo::buildAbi()));
	CommandLineIO::print(QStringLiteral("OpenSSL: %1").arg(Crypto::libraryVersion()));
}

int runModules(QApplication* application, const QStringList& arguments)
{
	// logging stays off unless the user asks for it
	if (qEnvironmentVariableIsEmpty("TALVO_LOG_LEVEL"))
	{
		qputenv("TALVO_LOG_LEVEL", "0");
	}

	auto* core = new TalvoCore(application, TalvoCore::Component::CLI, QStringLiteral("CLI"));

	auto& pluginManager = TalvoCore::pluginManager();
	pluginManager.registerExtraPluginInterface(new ConfigCommands(core));
	pluginManager.registerExtraPluginInterface(new FeatureCommands(core));
	pluginManager.registerExtraPluginInterface(new PluginCommands(core));
	pluginManager.registerExtraPluginInterface(new ServiceControlCommands(core));
	pluginManager.registerExtraPluginInterface(new ShellCommands(core));

	const auto exitCode = ModuleDispatcher(pluginManager).run(arguments.mid(1));

	delete core;

	return exitCode;
}

}


int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();
	chooseWindowlessPlatformWithoutDisplay();

	auto* application = new QApplication(argc, argv);
	const auto arguments = QCoreApplication::arguments();

	int exitCode = 0;
	if (arguments.size() == 2 &&
		(arguments[1] == QLatin1String("-v") || arguments[1] == QLatin1String("--version")))
	{
		CommandLineIO::print(TalvoCore::versionString());
	}
	else if (arguments.size() == 2 && arguments[1] == QLatin1String("about"))
	{
		printAbout();
	}
	else
	{
		exitCode = runModules(application, arguments);
	}

	delete application;

	return exitCode;
}
