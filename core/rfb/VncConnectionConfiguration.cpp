#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncConnectionConfiguration.h"


VncConnectionConfiguration::Timing VncConnectionConfiguration::timing()
{
	Timing timing;
	if (TalvoCore::instance() == nullptr || TalvoCore::config().useCustomVncConnectionSettings() == false)
	{
		return timing;
	}

	const auto& config = TalvoCore::config();
	timing.threadTerminationTimeout = config.vncConnectionThreadTerminationTimeout();
	timing.connectTimeout = config.vncConnectionConnectTimeout();
	timing.readTimeout = config.vncConnectionReadTimeout();
	timing.connectionRetryInterval = config.vncConnectionRetryInterval();
	timing.messageWaitTimeout = config.vncConnectionMessageWaitTimeout();
	timing.initialFramebufferUpdateTimeout = config.vncConnectionInitialFramebufferUpdateTimeout();
	timing.framebufferUpdateTimeout = config.vncConnectionFramebufferUpdateTimeout();
	timing.socketKeepaliveIdleTime = config.vncConnectionSocketKeepaliveIdleTime();
	timing.socketKeepaliveInterval = config.vncConnectionSocketKeepaliveInterval();
	timing.socketKeepaliveCount = config.vncConnectionSocketKeepaliveCount();
	return timing;
}
