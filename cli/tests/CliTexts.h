// What talvo-cli prints for its built-in modules, shared by the tests of its output and of its help.
#pragma once

#include <QString>

namespace CliTexts {

// the shell's -1
constexpr int Failure = 255;

const QString ModuleList = QStringLiteral(
	"    config - Commands for managing the configuration of Lumeno\n"
	"    feature - Commands for controlling features\n"
	"    plugin - Commands for managing plugins\n"
	"    service - Commands for configuring and controlling Lumeno Service\n"
	"    shell - Commands for shell functionalities\n");

const QString ConfigCommandList = QStringLiteral(
	"Available commands:\n"
	"    clear - Clear system-wide Lumeno configuration\n"
	"    export - Export configuration to given file\n"
	"    get - Read and output configuration value for given key\n"
	"    import - Import configuration from given file\n"
	"    list - List all configuration keys and values\n"
	"    set - Write given value to given configuration key (a password given as \"-\" is read from standard input)\n"
	"    unset - Unset (remove) given configuration key\n"
	"    upgrade - Upgrade and save configuration of program and plugins\n");

const QString NoModule = QStringLiteral("[ERROR] No module specified or module not found - available modules are:\n");
const QString NoCommand = QStringLiteral("[ERROR] No command given\n");
const QString InvalidCommand = QStringLiteral("[ERROR] Invalid command given\n");

const QString FeatureCommandList = QStringLiteral(
	"Available commands:\n"
	"    list - List names of all available features\n"
	"    show - Show table with details of all available features\n"
	"    start - Start a feature on a remote host\n"
	"    stop - Stop a feature on a remote host\n");

}
