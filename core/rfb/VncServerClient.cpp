#include "VncServerClient.h"


void VncServerClient::finishAccessControl()
{
	Q_EMIT accessControlFinished(this);
}
