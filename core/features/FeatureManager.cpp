#include <QDebug>

#include "FeatureManager.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "MessageContext.h"
#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoServerInterface.h"

FeatureManager::FeatureManager(QObject* parent) :
	QObject(parent)
{
	qRegisterMetaType<Feature>("Feature");
	qRegisterMetaType<FeatureMessage>("FeatureMessage");

	const auto pluginObjects = TalvoCore::pluginManager().pluginObjects();
	for (auto* pluginObject : pluginObjects)
	{
		auto* featureProviderInterface = pluginObject ? qobject_cast<FeatureProviderInterface*>(pluginObject)
													  : nullptr;
		if (featureProviderInterface == nullptr)
		{
			continue;
		}

		m_pluginObjects.append(pluginObject);
		m_featurePluginInterfaces.append(featureProviderInterface);
		m_features += featureProviderInterface->featureList();
	}

	const auto disabledFeatures = TalvoCore::config().disabledFeatures();
	for (const auto& disabledFeature : disabledFeatures)
	{
		m_disabledFeatures.append(QUuid::fromString(disabledFeature));
	}
}



const FeatureList& FeatureManager::features(Plugin::Uid pluginUid) const
{
	for (auto* pluginObject : m_pluginObjects)
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(pluginObject);
		auto* featureProviderInterface = qobject_cast<FeatureProviderInterface*>(pluginObject);

		if (pluginInterface && featureProviderInterface && pluginInterface->uid() == pluginUid)
		{
			return featureProviderInterface->featureList();
		}
	}

	return m_emptyFeatureList;
}



const Feature& FeatureManager::feature(Feature::Uid featureUid) const
{
	for (const auto* featureInterface : m_featurePluginInterfaces)
	{
		for (const auto& feature : featureInterface->featureList())
		{
			if (feature.uid() == featureUid)
			{
				return feature;
			}
		}
	}

	return m_dummyFeature;
}



Feature::Uid FeatureManager::metaFeatureUid(Feature::Uid featureUid) const
{
	for (const auto* featureInterface : m_featurePluginInterfaces)
	{
		for (const auto& feature : featureInterface->featureList())
		{
			if (feature.uid() == featureUid)
			{
				return featureInterface->metaFeatureUid(featureUid);
			}
		}
	}

	return {};
}



Plugin::Uid FeatureManager::pluginUid(Feature::Uid featureUid) const
{
	for (auto* pluginObject : m_pluginObjects)
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(pluginObject);
		auto* featureProviderInterface = qobject_cast<FeatureProviderInterface*>(pluginObject);
		if (pluginInterface == nullptr || featureProviderInterface == nullptr)
		{
			continue;
		}

		for (const auto& feature : featureProviderInterface->featureList())
		{
			if (feature.uid() == featureUid)
			{
				return pluginInterface->uid();
			}
		}
	}

	return {};
}



const FeatureList& FeatureManager::relatedFeatures(Feature::Uid featureUid) const
{
	return features(pluginUid(featureUid));
}



void FeatureManager::controlFeature(Feature::Uid featureUid, FeatureProviderInterface::Operation operation,
									const QVariantMap& arguments,
									const ComputerControlInterfaceList& computerControlInterfaces) const
{
	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		featureInterface->controlFeature(featureUid, operation, arguments, computerControlInterfaces);
	}
}



bool FeatureManager::startFeature(TalvoMasterInterface& master, const Feature& feature,
								  const ComputerControlInterfaceList& computerControlInterfaces) const
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << computerControlInterfaces.size() << "computers" << feature.name();
	}

	bool started = false;
	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		const auto result = featureInterface->startFeature(master, feature, computerControlInterfaces);
		if (featureInterface->providesFeature(feature.uid()))
		{
			started = started || result;
		}
	}

	// a refused mode would otherwise be forced on the computers again by the designated mode
	if (started && feature.testFlag(Feature::Flag::Mode))
	{
		for (const auto& controlInterface : computerControlInterfaces)
		{
			if (controlInterface)
			{
				controlInterface->setDesignatedModeFeature(feature.uid());
			}
		}
	}

	return started;
}



void FeatureManager::stopFeature(TalvoMasterInterface& master, const Feature& feature,
								 const ComputerControlInterfaceList& computerControlInterfaces) const
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << computerControlInterfaces.size() << "computers" << feature.name();
	}

	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		featureInterface->stopFeature(master, feature, computerControlInterfaces);
	}

	for (const auto& controlInterface : computerControlInterfaces)
	{
		if (controlInterface && controlInterface->designatedModeFeature() == feature.uid())
		{
			controlInterface->setDesignatedModeFeature(Feature::Uid());
		}
	}
}



void FeatureManager::handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
										  const FeatureMessage& message) const
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[MASTER]" << computerControlInterface.data() << message;
	}

	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		featureInterface->handleFeatureMessage(computerControlInterface, message);
	}
}



void FeatureManager::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
										  const FeatureMessage& message) const
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[SERVER]" << message;
	}

	if (isDisabled(message))
	{
		return;
	}

	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		featureInterface->handleFeatureMessage(server, messageContext, message);
	}
}



void FeatureManager::handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message) const
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[FROM WORKER]" << message;
	}

	if (isDisabled(message))
	{
		return;
	}

	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		featureInterface->handleFeatureMessageFromWorker(server, message);
	}
}



void FeatureManager::sendAsyncFeatureMessages(TalvoServerInterface& server, const MessageContext& messageContext) const
{
	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		featureInterface->sendAsyncFeatureMessages(server, messageContext);
	}
}



void FeatureManager::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) const
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[WORKER]" << message;
	}

	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		featureInterface->handleFeatureMessage(worker, message);
	}
}



FeatureUidList FeatureManager::activeFeatures(TalvoServerInterface& server) const
{
	FeatureUidList features;

	for (auto* featureInterface : m_featurePluginInterfaces)
	{
		for (const auto& feature : featureInterface->featureList())
		{
			if (featureInterface->isFeatureRunning(server, feature.uid()) ||
				server.featureWorkerManager().isWorkerRunning(feature.uid()))
			{
				features.append(feature.uid());
			}
		}
	}

	return features;
}



bool FeatureManager::isDisabled(const FeatureMessage& message) const
{
	if (m_disabledFeatures.contains(message.featureUid()) == false)
	{
		return false;
	}

	qWarning() << "ignoring message as feature" << message.featureUid() << "is disabled by configuration!";
	return true;
}
