// The start of every test that needs a core object: a sandboxed configuration with its own temporary
// and runtime directories, quiet logging, the application and the core object; afterwards the real
// settings locations must be untouched.
#pragma once

#include <functional>
#include <type_traits>

#include <QDir>
#include <QSettings>
#include <QTest>

#include "ConfigurationTestEnvironment.h"
#include "crypto/Crypto.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

// Stored passwords are encrypted with the configuration key: a test that stores some makes a key in its
// sandbox and points the system configuration at it before the core object reads it (as beforeCore).
inline QString sandboxedConfigurationKeyFile(const ConfigurationTestEnvironment& environment)
{
	return environment.path() + QStringLiteral("/keys/default-key.pem");
}

inline bool prepareSandboxedConfigurationKey(const ConfigurationTestEnvironment& environment)
{
	// big enough for any password the tests store, and made in a moment
	constexpr int KeyBits = 2048;

	const auto keyFile = sandboxedConfigurationKeyFile(environment);
	if (QDir().mkpath(QFileInfo(keyFile).absolutePath()) == false ||
		Crypto::PrivateKey::generate(KeyBits).toPEMFile(keyFile) == false)
	{
		return false;
	}

	QSettings settings(QSettings::NativeFormat, QSettings::SystemScope,
					   QCoreApplication::organizationName(), QCoreApplication::applicationName());
	settings.setValue(QStringLiteral("Authentication/DefaultKeyFile"), keyFile);
	settings.sync();
	return settings.status() == QSettings::NoError;
}

enum class ChildLogLevel {
	// programs the test starts inherit the test's quiet level
	Quiet,
	// programs the test starts log at the level their configuration sets
	Configured
};

// beforeCore runs once the settings paths are redirected and before the core object reads them.
template<class Test, class Application = QCoreApplication>
int runSandboxedTest(int argc, char** argv, TalvoCore::Component component = TalvoCore::Component::CLI,
					 ChildLogLevel childLogLevel = ChildLogLevel::Quiet,
					 const std::function<bool(const ConfigurationTestEnvironment&)>& beforeCore = {})
{
	ConfigurationTestEnvironment environment;
	if (environment.isValid() == false)
	{
		qCritical("could not create the temporary test folder");
		return 1;
	}

	const auto temporaryDirectory = environment.path() + QStringLiteral("/tmp");
	const auto runtimeDirectory = environment.path() + QStringLiteral("/runtime");
	QDir().mkpath(temporaryDirectory);
	QDir().mkpath(runtimeDirectory);
	QFile::setPermissions(runtimeDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
	qputenv("TMPDIR", QFile::encodeName(temporaryDirectory));
	qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDirectory));
	qputenv("TALVO_LOG_LEVEL", "crit");

	TalvoCore::setupApplicationParameters();
	Application application(argc, argv);
	environment.setUp();

	if (beforeCore && beforeCore(environment) == false)
	{
		qCritical("could not prepare the test's configuration");
		return 1;
	}

	TalvoCore core(&application, component, QStringLiteral("Test"));
	TalvoCore::config().setLogToStdErr(false);
	if (childLogLevel == ChildLogLevel::Configured)
	{
		qunsetenv("TALVO_LOG_LEVEL");
	}

	int result = 0;
	if constexpr (std::is_constructible_v<Test, ConfigurationTestEnvironment*>)
	{
		Test test(&environment);
		result = QTest::qExec(&test, argc, argv);
	}
	else
	{
		Test test;
		result = QTest::qExec(&test, argc, argv);
	}

	if (environment.realLocationsUntouched() == false)
	{
		qCritical() << "the test changed real settings locations" << environment.realLocations();
		return 1;
	}
	return result;
}
