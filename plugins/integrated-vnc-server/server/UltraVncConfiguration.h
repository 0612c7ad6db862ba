// The integrated VNC server's settings in the configuration group "UltraVNC": what the settings bridge
// hands the server and the configuration page edits.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_ULTRAVNC_CONFIG_PROPERTY(OP) \
	OP(bool, captureLayeredWindows, setCaptureLayeredWindows, "CaptureLayeredWindows", "UltraVNC", true, Advanced) \
	OP(bool, multiMonitorSupport, setMultiMonitorSupport, "MultiMonitorSupport", "UltraVNC", true, Standard) \
	OP(bool, pollFullScreen, setPollFullScreen, "PollFullScreen", "UltraVNC", true, Advanced) \
	OP(bool, lowAccuracy, setLowAccuracy, "LowAccuracy", "UltraVNC", true, Advanced) \
	OP(bool, deskDupEngine, setDeskDupEngine, "DeskDupEngine", "UltraVNC", true, Advanced) \
	OP(int, maxCPU, setMaxCPU, "MaxCPU", "UltraVNC", 100, Advanced)

class UltraVncConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit UltraVncConfiguration(Configuration::Object* object);
	~UltraVncConfiguration() override = default;

	FOREACH_ULTRAVNC_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
