// Saves the main configuration to the machine-wide settings, clears them, and applies the settings that
// need the operating system: the service's start mode, the firewall exceptions, the platform's own settings.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TalvoConfiguration;

class TALVO_CORE_EXPORT ConfigurationManager : public QObject
{
	Q_OBJECT
public:
	explicit ConfigurationManager(QObject* parent = nullptr);

	bool saveConfiguration();
	bool clearConfiguration();
	// Stops at the first step that fails; the steps before it stay applied.
	bool applyConfiguration();

	// The message of the last failure; a later success leaves it as it is.
	const QString& errorString() const
	{
		return m_errorString;
	}

private:
	bool fail(const QString& message);

	TalvoConfiguration& m_configuration;
	QString m_errorString;

};
