#include "FeatureManager.h"
#include "FeatureMessage.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

FeatureManager::FeatureManager(QObject* parent) :
	QObject(parent)
{
	qRegisterMetaType<FeatureMessage>("FeatureMessage");

	const auto disabledFeatures = TalvoCore::config().disabledFeatures();
	for (const auto& disabledFeature : disabledFeatures)
	{
		m_disabledFeatures.append(QUuid::fromString(disabledFeature));
	}
}
