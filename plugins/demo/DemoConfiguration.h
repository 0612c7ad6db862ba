// The demonstration's settings in the group "Demo": the master's thumbnail mode and the demo server's tunables.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_DEMO_CONFIG_PROPERTY(OP) \
	OP(bool, slowDownThumbnailUpdates, setSlowDownThumbnailUpdates, "SlowDownThumbnailUpdates", "Demo", true, Advanced) \
	OP(int, bandwidthLimit, setBandwidthLimit, "BandwidthLimit", "Demo", 100, Advanced) \
	OP(int, framebufferUpdateInterval, setFramebufferUpdateInterval, "FramebufferUpdateInterval", "Demo", 50, Advanced) \
	OP(int, keyFrameInterval, setKeyFrameInterval, "KeyFrameInterval", "Demo", 10, Advanced) \
	OP(int, memoryLimit, setMemoryLimit, "MemoryLimit", "Demo", 128, Advanced)

class DemoConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	// A bandwidth limit of exactly this many MB/s stands for the limit derived from the link speed.
	static constexpr int BandwidthLimitFromLink = 100;

	explicit DemoConfiguration(Configuration::Object* object);
	~DemoConfiguration() override = default;

	FOREACH_DEMO_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
