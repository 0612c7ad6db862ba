#include <ldap.h>
#include <lber.h>

#include "LdapCore.h"

namespace LdapCore {

void setLibraryDebugLevel(int level)
{
	ldap_set_option(nullptr, LDAP_OPT_DEBUG_LEVEL, &level);
	ber_set_option(nullptr, LBER_OPT_DEBUG_LEVEL, &level);
}



timeval toTimeval(int milliseconds)
{
	constexpr int MillisecondsPerSecond = 1000;
	constexpr int MicrosecondsPerMillisecond = 1000;

	const auto bounded = qMax(0, milliseconds);
	timeval value{};
	value.tv_sec = bounded / MillisecondsPerSecond;
	value.tv_usec = (bounded % MillisecondsPerSecond) * MicrosecondsPerMillisecond;
	return value;
}

}
