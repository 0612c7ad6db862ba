// The process-wide core object and the static helpers every program and plugin uses.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "TalvoCoreExport.h"

class AuthenticationCredentials;
class BuiltinFeatures;
class CryptoCore;
class FeatureManager;
class Filesystem;
class Logger;
class NetworkObjectDirectoryManager;
class PlatformPluginInterface;
class PlatformPluginManager;
class PluginManager;
class QCoreApplication;
class QScreen;
class TalvoConfiguration;
class UserGroupsBackendManager;

class TALVO_CORE_EXPORT TalvoCore : public QObject
{
	Q_OBJECT
public:
	enum class Component {
		Service,
		Server,
		Worker,
		Master,
		CLI,
		Configurator,
		AuthHelper
	};
	Q_ENUM(Component)

	// talvo-server and talvo-service end with this when their system configuration cannot be read:
	// serving on built-in defaults would silently drop the administrator's ports, keys and rules.
	static constexpr int UnreadableConfigurationExitCode = 1;

	enum class ApplicationVersion {
		Unknown = -1,
		Version_4_0,
		Version_4_1,
		Version_4_2,
		Version_4_3,
		Version_4_4,
		Version_4_5,
		Version_4_6,
		Version_4_7,
		Version_4_8,
		Version_4_9,
		Version_4_10,
		Version_4_11
	};
	Q_ENUM(ApplicationVersion)

	enum class UiStyle {
		Fusion,
		Native
	};
	Q_ENUM(UiStyle)

	enum class UiColorScheme {
		System,
		Light,
		Dark
	};
	Q_ENUM(UiColorScheme)

	enum class AuthenticationMethod {
		LogonAuthentication,
		KeyFileAuthentication
	};
	Q_ENUM(AuthenticationMethod)

	TalvoCore(QCoreApplication* application, Component component, const QString& componentName);
	~TalvoCore() override;

	static TalvoCore* instance()
	{
		return s_instance;
	}

	int exec();

	static TalvoConfiguration& config()
	{
		return *s_instance->m_config;
	}

	static Filesystem& filesystem()
	{
		return *s_instance->m_filesystem;
	}

	static PlatformPluginInterface& platform()
	{
		return *s_instance->m_platformPlugin;
	}

	static PlatformPluginManager& platformPluginManager()
	{
		return *s_instance->m_platformPluginManager;
	}

	static PluginManager& pluginManager()
	{
		return *s_instance->m_pluginManager;
	}

	static CryptoCore* cryptoCore()
	{
		return s_instance ? s_instance->m_cryptoCore.get() : nullptr;
	}

	static AuthenticationCredentials& authenticationCredentials()
	{
		return *s_instance->m_authenticationCredentials;
	}

	static BuiltinFeatures& builtinFeatures()
	{
		return *s_instance->m_builtinFeatures;
	}

	static FeatureManager& featureManager()
	{
		return *s_instance->m_featureManager;
	}

	static UserGroupsBackendManager& userGroupsBackendManager()
	{
		return *s_instance->m_userGroupsBackendManager;
	}

	static NetworkObjectDirectoryManager& networkObjectDirectoryManager()
	{
		return *s_instance->m_networkObjectDirectoryManager;
	}

	static Logger* logger()
	{
		return s_instance ? s_instance->m_logger.get() : nullptr;
	}

	static Component component()
	{
		return s_instance->m_component;
	}

	static int sessionId()
	{
		return s_instance ? s_instance->m_sessionId : 0;
	}

	static bool isDebugging()
	{
		return s_instance != nullptr && s_instance->m_debugging;
	}

	static int sessionIdLimit(const TalvoConfiguration& config);

	static QString versionString();
	static QString pluginDir();
	static QString translationsDirectory();
	static QString qtTranslationsDirectory();
	static QString executableSuffix();
	static QString sharedLibrarySuffix();
	static QString applicationsDirectory();
	static QString sessionIdEnvironmentVariable();

	static void setupApplicationParameters();
	static bool useDarkMode();

	static QString stringify(const QVariantMap& map);
	static QString stripDomain(const QString& userName);
	static QString screenName(const QScreen& screen, int index);
	static bool isAuthenticationKeyNameValid(const QString& authKeyName);

	static QByteArray cleanupFuncinfo(QByteArray info);
	static QByteArray shortenFuncinfo(const QByteArray& info);

	bool initAuthentication();
	bool initLogonAuthentication();
	bool initKeyFileAuthentication();

	static void initSystemInfo();

Q_SIGNALS:
	void initialized();
	void applicationLoaded();
	void exited();

private:
	void initPlatformPlugin();
	void initConfiguration(const QString& componentName);
	[[noreturn]] void exitWithUnreadableConfiguration(const QString& componentName, const QString& file);
	void initSession();
	void initLogging(const QString& componentName);
	void initLocaleAndTranslation();
	void initUi();
	void initCryptoCore();
	void initAuthenticationCredentials();
	void initPlugins();
	void initManagers();
	void initFeatures();

	// Publishes the core object for the static accessors from before the first member is made until
	// after the last one is gone, so code running in their destructors still reaches the others.
	class InstanceScope
	{
	public:
		explicit InstanceScope(TalvoCore* core)
		{
			s_instance = core;
		}
		~InstanceScope()
		{
			s_instance = nullptr;
		}
		InstanceScope(const InstanceScope&) = delete;
		InstanceScope& operator=(const InstanceScope&) = delete;
	};

	static TalvoCore* s_instance;

	InstanceScope m_instanceScope;
	Component m_component;
	bool m_debugging{false};
	int m_sessionId{0};

	// Destroyed in reverse order: first everything that holds or was made by plugin code, then the
	// plugins themselves, then what plugin code may still use while the plugins are unloaded.
	std::unique_ptr<CryptoCore> m_cryptoCore;
	std::unique_ptr<Filesystem> m_filesystem;
	std::unique_ptr<TalvoConfiguration> m_config;
	std::unique_ptr<PluginManager> m_pluginManager;
	std::unique_ptr<PlatformPluginManager> m_platformPluginManager;
	PlatformPluginInterface* m_platformPlugin{nullptr};
	std::unique_ptr<Logger> m_logger;
	std::unique_ptr<AuthenticationCredentials> m_authenticationCredentials;
	std::unique_ptr<UserGroupsBackendManager> m_userGroupsBackendManager;
	std::unique_ptr<NetworkObjectDirectoryManager> m_networkObjectDirectoryManager;
	std::unique_ptr<BuiltinFeatures> m_builtinFeatures;
	std::unique_ptr<FeatureManager> m_featureManager;

};
