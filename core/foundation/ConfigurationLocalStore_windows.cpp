#include "ConfigurationLocalStore.h"

namespace Configuration {

QStringList LocalStore::settingsFiles() const
{
	// the native settings are the registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE\Software\<organisation>\<application>
	return {};
}

}
