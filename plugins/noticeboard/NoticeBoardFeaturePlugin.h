// Text messages: the console's dialog sends the message, the server hands it to the session worker,
// which shows it in a box on the user's desktop.
#pragma once

#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class QUrl;

class NoticeBoardFeaturePlugin : public QObject, PluginInterface, FeatureProviderInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.NoticeBoard")
	Q_INTERFACES(PluginInterface FeatureProviderInterface)
public:
	enum class Argument {
		Text,
		Icon,
		Title
	};
	Q_ENUM(Argument)

	explicit NoticeBoardFeaturePlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("8ae6668b-9c12-4b29-9bfc-ff89f6604164"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("NoticeBoard");
	}

	QString description() const override
	{
		return tr("Send a message to a user");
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

	bool startFeature(TalvoMasterInterface& master, const Feature& feature,
					  const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	// The key of an argument in the map given to controlFeature.
	static QString argumentKeyName(Argument argument);

	// Whether a link of a message may be opened: web and mail addresses only, never local files or programs.
	static bool isOpenableLink(const QUrl& url);

private:
	static void openLink(const QString& link);

	const Feature m_noticeBoardFeature;
	const FeatureList m_features;

};
