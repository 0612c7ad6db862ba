// The settings of the Wayland VNC server: whether the desktop's screen sharing approval is kept
// across restarts, and whether the desktop's permissions are written for it ahead of asking.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_PIPEWIRE_VNC_CONFIG_PROPERTY(OP) \
	OP(bool, persistRestoreToken, setPersistRestoreToken, "PersistRestoreToken", "PipeWireVnc", false, Advanced) \
	OP(bool, preauthorizeScreenSharing, setPreauthorizeScreenSharing, "PreauthorizeScreenSharing", "PipeWireVnc", false, Advanced)

class PipeWireVncConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit PipeWireVncConfiguration(Configuration::Object* object);
	~PipeWireVncConfiguration() override = default;

	FOREACH_PIPEWIRE_VNC_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
