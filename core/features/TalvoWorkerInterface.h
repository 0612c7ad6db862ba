// What a worker program offers the feature providers running inside it.
#pragma once

class FeatureMessage;

class TalvoWorkerInterface
{
public:
	virtual ~TalvoWorkerInterface() = default;

	// Sends a message from the worker to the server's worker manager.
	virtual bool sendFeatureMessageReply(const FeatureMessage& message) = 0;

};
