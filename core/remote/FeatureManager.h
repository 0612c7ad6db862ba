// Finds the feature providers and routes feature operations and messages.
#pragma once

#include <QObject>

#include "Feature.h"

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

private:
	FeatureList m_features;
	FeatureUidList m_disabledFeatures;

};
