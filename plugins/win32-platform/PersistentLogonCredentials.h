// The credentials of a pending simulated log-on in the service's data store: the user name and the
// password encrypted with the core's default key, kept while the session's server is replaced.
#pragma once

#include <QString>

#include "PlatformUserFunctions.h"

class PersistentLogonCredentials
{
public:
	using Password = PlatformUserFunctions::Password;

	static bool write(const QString& username, const Password& password);
	// true when both the user name and the password were read and are not empty
	static bool read(QString* username, Password* password);
	static bool clear();

};
