// What the server program offers the feature providers running inside it.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class FeatureMessage;
class FeatureWorkerManager;
class MessageContext;

class TALVO_CORE_EXPORT TalvoServerInterface : public QObject
{
	Q_OBJECT
public:
	using QObject::QObject;

	virtual FeatureWorkerManager& featureWorkerManager() = 0;

	// Writes a feature message to the console connection of the context while that connection exists.
	virtual bool sendFeatureMessageReply(const MessageContext& context, const FeatureMessage& message) = 0;

	virtual int vncPortWithoutOffset() const = 0;

	// Minimum time between two incremental framebuffer updates passed on to that console; 0 or less: no limit.
	virtual void setMinimumFramebufferUpdateInterval(const MessageContext& context, int interval) = 0;

};
