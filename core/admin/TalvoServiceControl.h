// Service control of the product's own service, the service program talvo-service.
#pragma once

#include "ServiceControl.h"

class TALVO_CORE_EXPORT TalvoServiceControl : public ServiceControl
{
	Q_OBJECT
public:
	explicit TalvoServiceControl(QWidget* parent = nullptr);

	static QString name();
	static QString filePath();
	static QString displayName();

	// Start at boot, or only when asked to.
	bool setAutostart(bool enabled);

};
