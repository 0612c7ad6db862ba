// Finds the feature providers and routes every feature operation and message through all of them.
#pragma once

#include <QObject>

#include "ComputerControlInterface.h"
#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class FeatureMessage;
class MessageContext;
class TalvoMasterInterface;
class TalvoServerInterface;
class TalvoWorkerInterface;

class TALVO_CORE_EXPORT FeatureManager : public QObject
{
	Q_OBJECT
public:
	explicit FeatureManager(QObject* parent = nullptr);

	const FeatureList& features() const
	{
		return m_features;
	}

	const FeatureUidList& disabledFeatures() const
	{
		return m_disabledFeatures;
	}

	const FeatureList& features(Plugin::Uid pluginUid) const;
	const Feature& feature(Feature::Uid featureUid) const;
	Feature::Uid metaFeatureUid(Feature::Uid featureUid) const;
	Plugin::Uid pluginUid(Feature::Uid featureUid) const;
	const FeatureList& relatedFeatures(Feature::Uid featureUid) const;

	void controlFeature(Feature::Uid featureUid, FeatureProviderInterface::Operation operation,
						const QVariantMap& arguments, const ComputerControlInterfaceList& computerControlInterfaces) const;
	// the answer of the providing plugin; a mode becomes the designated one only when it started
	bool startFeature(TalvoMasterInterface& master, const Feature& feature,
					  const ComputerControlInterfaceList& computerControlInterfaces) const;
	void stopFeature(TalvoMasterInterface& master, const Feature& feature,
					 const ComputerControlInterfaceList& computerControlInterfaces) const;

	void handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
							  const FeatureMessage& message) const;
	void handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) const;
	void handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message) const;
	void sendAsyncFeatureMessages(TalvoServerInterface& server, const MessageContext& messageContext) const;
	void handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) const;

	FeatureUidList activeFeatures(TalvoServerInterface& server) const;

private:
	bool isDisabled(const FeatureMessage& message) const;

	FeatureList m_features;
	FeatureUidList m_disabledFeatures;
	const FeatureList m_emptyFeatureList{};
	QList<QObject*> m_pluginObjects;
	QList<FeatureProviderInterface*> m_featurePluginInterfaces;
	const Feature m_dummyFeature{};

};

