// Entry header of our thin layer over OpenLDAP's libldap: server description, connection, bind and searches.
#pragma once

#include "Connection.h"
#include "Object.h"
#include "Operation.h"
#include "Server.h"

struct timeval;

namespace LdapCore {

// The library's and the BER library's debug output to standard error, for all connections.
void setLibraryDebugLevel(int level);

timeval toTimeval(int milliseconds);

}
