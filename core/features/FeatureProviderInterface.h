// The interface of every feature provider: its features and its handlers on console, server and worker.
#pragma once

#include <QVariantMap>

#include "ComputerControlInterface.h"
#include "Feature.h"

class FeatureMessage;
class MessageContext;
class TalvoMasterInterface;
class TalvoServerInterface;
class TalvoWorkerInterface;

class TALVO_CORE_EXPORT FeatureProviderInterface
{
	Q_GADGET
public:
	enum class Operation {
		Initialize,
		Start,
		Stop
	};
	Q_ENUM(Operation)

	virtual ~FeatureProviderInterface() = default;

	virtual const FeatureList& featureList() const = 0;

	virtual bool providesFeature(Feature::Uid featureUid) const
	{
		for (const auto& feature : featureList())
		{
			if (feature.uid() == featureUid)
			{
				return true;
			}
		}
		return false;
	}

	virtual Feature::Uid metaFeatureUid(Feature::Uid featureUid) const
	{
		Q_UNUSED(featureUid)
		return {};
	}

	virtual bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
								const ComputerControlInterfaceList& computerControlInterfaces) = 0;

	virtual bool startFeature(TalvoMasterInterface& master, const Feature& feature,
							  const ComputerControlInterfaceList& computerControlInterfaces)
	{
		Q_UNUSED(master)
		return controlFeature(feature.uid(), Operation::Start, {}, computerControlInterfaces);
	}

	virtual bool stopFeature(TalvoMasterInterface& master, const Feature& feature,
							 const ComputerControlInterfaceList& computerControlInterfaces)
	{
		Q_UNUSED(master)
		return controlFeature(feature.uid(), Operation::Stop, {}, computerControlInterfaces);
	}

	// console side: a message a computer sent
	virtual bool handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
									  const FeatureMessage& message)
	{
		Q_UNUSED(computerControlInterface)
		Q_UNUSED(message)
		return false;
	}

	// server side: a message a console sent
	virtual bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
									  const FeatureMessage& message)
	{
		Q_UNUSED(server)
		Q_UNUSED(messageContext)
		Q_UNUSED(message)
		return false;
	}

	virtual bool handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message)
	{
		Q_UNUSED(server)
		Q_UNUSED(message)
		return false;
	}

	virtual void sendAsyncFeatureMessages(TalvoServerInterface& server, const MessageContext& messageContext)
	{
		Q_UNUSED(server)
		Q_UNUSED(messageContext)
	}

	// worker side: a message the server sent
	virtual bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
	{
		Q_UNUSED(worker)
		Q_UNUSED(message)
		return false;
	}

	virtual bool isFeatureRunning(TalvoServerInterface& server, Feature::Uid featureUid) const
	{
		Q_UNUSED(server)
		Q_UNUSED(featureUid)
		return false;
	}

};

#define FeatureProviderInterface_iid "io.talvo.Talvo.FeatureProviderInterface"

Q_DECLARE_INTERFACE(FeatureProviderInterface, FeatureProviderInterface_iid)
