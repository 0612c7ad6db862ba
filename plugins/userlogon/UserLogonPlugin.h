// Logs a given user on at the chosen computers, or their users off; the server of each computer's session
// does both itself through the platform. The password leaves the console only encrypted.
#pragma once

#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class UserLogonPlugin : public QObject, PluginInterface, FeatureProviderInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.UserLogon")
	Q_INTERFACES(PluginInterface FeatureProviderInterface)
public:
	enum class Argument {
		Username,
		Password
	};
	Q_ENUM(Argument)

	explicit UserLogonPlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("80580500-2e59-4297-9e35-e53959b028cd"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 2);
	}

	QString name() const override
	{
		return QStringLiteral("UserLogon");
	}

	QString description() const override
	{
		return tr("User session control");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm developers");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool startFeature(TalvoMasterInterface& master, const Feature& feature,
					  const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;

	// The key of an argument in the map given to controlFeature.
	static QString argumentKeyName(Argument argument);

private:
	const Feature m_userLoginFeature;
	const Feature m_userLogoffFeature;
	const FeatureList m_features;

};
