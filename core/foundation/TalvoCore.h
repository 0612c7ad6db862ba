// The process-wide core object and the static helpers every program and plugin uses.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "TalvoCoreExport.h"

class AuthenticationCredentials;
class CryptoCore;
class QCoreApplication;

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

	TalvoCore(QCoreApplication* application, Component component, const QString& componentName);
	~TalvoCore() override;

	static TalvoCore* instance()
	{
		return s_instance;
	}

	Component component() const
	{
		return m_component;
	}

	int sessionId() const
	{
		return m_sessionId;
	}

	CryptoCore* cryptoCore() const
	{
		return m_cryptoCore;
	}

	AuthenticationCredentials& authenticationCredentials() const
	{
		return *m_authenticationCredentials;
	}

	static bool isDebugging()
	{
		return s_instance != nullptr && s_instance->m_debugging;
	}

	static QString versionString();
	static QString pluginDir();
	static QString executableSuffix();
	static QString sharedLibrarySuffix();
	static QString sessionIdEnvironmentVariable();

	static QString stringify(const QVariantMap& map);
	static QString stripDomain(const QString& userName);
	static bool isAuthenticationKeyNameValid(const QString& authKeyName);

	static QByteArray cleanupFuncinfo(QByteArray info);
	static QByteArray shortenFuncinfo(const QByteArray& info);

Q_SIGNALS:
	void initialized();
	void applicationLoaded();
	void exited();

private:
	static TalvoCore* s_instance;

	CryptoCore* m_cryptoCore{nullptr};
	AuthenticationCredentials* m_authenticationCredentials{nullptr};
	Component m_component;
	bool m_debugging{false};
	int m_sessionId{0};

};
