// Timing and image quality of a VNC connection.
#pragma once

#include "RemoteSettingTypes.h"
#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT VncConnectionConfiguration
{
public:
	using Quality = RemoteSettingTypes::Quality;

	// Defaults of the timing settings, in milliseconds unless said otherwise.
	static constexpr int DefaultThreadTerminationTimeout = 30000;
	static constexpr int DefaultConnectTimeout = 10000;
	static constexpr int DefaultReadTimeout = 30000;
	static constexpr int DefaultConnectionRetryInterval = 1000;
	static constexpr int DefaultMessageWaitTimeout = 500;
	static constexpr int DefaultInitialFramebufferUpdateTimeout = 10000;
	static constexpr int DefaultFramebufferUpdateTimeout = 60000;
	static constexpr int DefaultSocketKeepaliveIdleTime = 1000;
	static constexpr int DefaultSocketKeepaliveInterval = 500;
	static constexpr int DefaultSocketKeepaliveCount = 5;

	// The library takes its time-outs in whole seconds and reads 0 as "never time out".
	static constexpr int MinimumLibraryTimeout = 1000;

	// Every pass of the connected loop lasts at least this long, so the thread never spins.
	static constexpr int MinimumLoopPassTime = 10;
	static constexpr int MinimumIncrementalUpdateTimeout = 10;
	// RFB servers may hold an update request until their screen changes: an unpaced console asks again
	// after this long without an update, and twice as long after each request that went unanswered.
	static constexpr int UnansweredRequestTimeout = 1000;
	static constexpr int MaximumRequestBackoffSteps = 16;

	// The timing of one connection: the defaults, or the configured values where the core's configuration asks
	// for custom ones.
	struct Timing
	{
		int threadTerminationTimeout{DefaultThreadTerminationTimeout};
		int connectTimeout{DefaultConnectTimeout};
		int readTimeout{DefaultReadTimeout};
		int connectionRetryInterval{DefaultConnectionRetryInterval};
		int messageWaitTimeout{DefaultMessageWaitTimeout};
		int initialFramebufferUpdateTimeout{DefaultInitialFramebufferUpdateTimeout};
		int framebufferUpdateTimeout{DefaultFramebufferUpdateTimeout};
		int socketKeepaliveIdleTime{DefaultSocketKeepaliveIdleTime};
		int socketKeepaliveInterval{DefaultSocketKeepaliveInterval};
		int socketKeepaliveCount{DefaultSocketKeepaliveCount};
	};

	static Timing timing();

};
