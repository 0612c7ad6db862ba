// talvo-configurator: edits the machine-wide configuration of this computer in one window.
#include <QApplication>
#include <QMessageBox>

#include <memory>

#include "ConfigurationStore.h"
#include "MainWindow.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

// the program's own copy with administrative rights gets this argument, and so never elevates again
const auto ElevatedArgument = QStringLiteral("-elevated");

// what the shell shows of an exit code of -1
constexpr int NotWritableExitCode = -1;

bool elevationWanted()
{
	// a missing or non-numeric value reads 0
	return qEnvironmentVariableIntValue("TALVO_CONFIGURATOR_NO_ELEVATION") == 0 &&
		   TalvoCore::platform().core().hasAdminRights() == false && QCoreApplication::arguments().size() == 1;
}

bool isConfigurationWritable()
{
	const TalvoConfiguration configuration;
	return configuration.store() && configuration.store()->isWritable();
}

}


int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();

	auto application = std::make_unique<QApplication>(argc, argv);
	auto core = std::make_unique<TalvoCore>(application.get(), TalvoCore::Component::Configurator,
											QStringLiteral("Configurator"));

	if (elevationWanted())
	{
		if (TalvoCore::platform().core().runElevated(QCoreApplication::applicationFilePath(), {ElevatedArgument}))
		{
			core.reset();
			application.reset();
			return 0;
		}

		QMessageBox::warning(nullptr, QObject::tr("Insufficient privileges"),
							 QObject::tr("Could not start with administrative privileges. Please make sure a sudo-like "
										 "program is installed for your desktop environment! The program will be run "
										 "with normal user privileges."));
	}

	// in the debug log level the window opens anyway, so that its pages can be looked at
	if (isConfigurationWritable() == false && TalvoCore::config().logLevel() != Logger::LogLevel::Debug)
	{
		QMessageBox::critical(nullptr, QObject::tr("Configuration not writable"),
							  QObject::tr("The local configuration backend reported that the configuration is not "
										  "writable! Please run Lumeno Settings with higher privileges."));
		core.reset();
		application.reset();
		return NotWritableExitCode;
	}

	MainWindow mainWindow;
	mainWindow.show();

	return core->exec();
}
