// The settings of the offscreen VNC server: the colour of its virtual screen.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_OFFSCREEN_VNC_CONFIG_PROPERTY(OP) \
	OP(QColor, backgroundColor, setBackgroundColor, "BackgroundColor", "OffscreenVncServer", QColor(QStringLiteral("#198cb3")), Advanced)

class OffscreenVncConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit OffscreenVncConfiguration(Configuration::Object* object);
	~OffscreenVncConfiguration() override = default;

	FOREACH_OFFSCREEN_VNC_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
