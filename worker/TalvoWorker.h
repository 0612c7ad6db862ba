// The worker program's root object: its core, its feature and its link to the server's worker manager.
#pragma once

#include <QObject>

#include "Feature.h"
#include "TalvoCore.h"
#include "TalvoWorkerInterface.h"

class FeatureWorkerManagerConnection;

class TalvoWorker : public QObject, public TalvoWorkerInterface
{
	Q_OBJECT
public:
	explicit TalvoWorker(QUuid featureUid, QObject* parent = nullptr);
	~TalvoWorker() override;

	bool sendFeatureMessageReply(const FeatureMessage& message) override;

	TalvoCore& core()
	{
		return m_core;
	}

private:
	TalvoCore m_core;
	FeatureWorkerManagerConnection* m_featureWorkerManagerConnection{nullptr};

};
