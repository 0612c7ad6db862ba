// The settings bridge: the server's integer reads are answered from fixed values and the plugin's
// configuration, its password reads from the password of the latest runServer. The plugin object owns the
// process's one current bridge, which the free functions below read.
#pragma once

#include <atomic>

#include "crypto/Crypto.h"

class ServerSettings;
class UltraVncConfiguration;

class ServerSettingsBridge
{
public:
	// the port until the first runServer stores its own
	static constexpr int DefaultPort = 5900;

	// becomes the current bridge
	explicit ServerSettingsBridge(const UltraVncConfiguration& configuration);
	// no longer current
	~ServerSettingsBridge();

	ServerSettingsBridge(const ServerSettingsBridge&) = delete;
	ServerSettingsBridge& operator=(const ServerSettingsBridge&) = delete;

	// the port and password a runServer call hands the server; before its server threads start
	void setServer(int port, const Crypto::SecureArray& password);

	int port() const
	{
		return m_port;
	}

	const Crypto::SecureArray& password() const
	{
		return m_password;
	}

	const UltraVncConfiguration& configuration() const
	{
		return m_configuration;
	}

	static ServerSettingsBridge* current();

private:
	const UltraVncConfiguration& m_configuration;
	std::atomic<int> m_port{DefaultPort};
	Crypto::SecureArray m_password;
};

// true and *value set when the key is one the bridge answers; false with *value untouched otherwise
bool provideIntegerSetting(const char* key, int* value);
// copies the password into the buffer when it is exactly length bytes long; false (with a critical line)
// otherwise, and when there is no current bridge
bool providePassword(char* buffer, int length);
// the process's settings object (made on the first call, never deleted), installed as the server's and
// loaded from the current bridge; null when loading failed
ServerSettings* GetServerSettings();
