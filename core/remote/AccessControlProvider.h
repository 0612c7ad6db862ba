// Access decisions for consoles, and the feature that carries a denial to the console.
#pragma once

#include <QObject>

#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class QIODevice;

class TALVO_CORE_EXPORT AccessControlProvider : public QObject, public FeatureProviderInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(FeatureProviderInterface PluginInterface)
public:
	static const Feature::Uid AccessControlFeatureUid;

	enum class Argument {
		Details
	};

	explicit AccessControlProvider(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("ef3f61f4-b7fa-41a1-ae09-74e022048617"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("AccessControlProvider");
	}

	QString description() const override
	{
		return tr("Provider for access control features");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	// console side: a refused computer tells why
	bool handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
							  const FeatureMessage& message) override;

	using FeatureProviderInterface::handleFeatureMessage;

	const Feature& accessControlFeature() const
	{
		return m_accessControlFeature;
	}

	// Tells a refused console why, as a feature message inside its RFB stream.
	static void sendDetails(QIODevice* device, const QString& details);

private:
	const Feature m_accessControlFeature;
	const FeatureList m_features;

};
