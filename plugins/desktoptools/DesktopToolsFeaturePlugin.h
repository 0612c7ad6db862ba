// Starts programs and opens websites in the users' sessions of the chosen computers. Predefined entries from
// the system configuration and the teacher's own remembered ones appear as sub-features in the console's menus.
#pragma once

#include <QJsonArray>

#include "ConfigurationPagePluginInterface.h"
#include "DesktopToolsConfiguration.h"
#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class QUrl;

class DesktopToolsFeaturePlugin : public QObject, PluginInterface, FeatureProviderInterface, ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.DesktopTools")
	Q_INTERFACES(PluginInterface FeatureProviderInterface ConfigurationPagePluginInterface)
public:
	enum class Argument {
		Applications,
		WebsiteUrls
	};
	Q_ENUM(Argument)

	explicit DesktopToolsFeaturePlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("a54ee018-42bf-4569-90c7-0d8470125ccf"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(2, 0);
	}

	QString name() const override
	{
		return QStringLiteral("DesktopTools");
	}

	QString description() const override
	{
		return tr("Start apps and open websites in user sessions");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm developers");
	}

	void upgrade(const QVersionNumber& oldVersion) override;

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

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	ConfigurationPage* newConfigurationPage() override;

	bool eventFilter(QObject* watched, QEvent* event) override;

	// The key of an argument in the map given to controlFeature.
	static QString argumentKeyName(Argument argument);

	// The program and its arguments of a command line split as a shell would, without running one; nothing
	// for a line without any.
	Q_INVOKABLE static QStringList splitCommandLine(const QString& commandLine);

	// The URL a typed text stands for ("http://" added where there is no scheme), or an invalid one for
	// anything but a web address.
	Q_INVOKABLE static QUrl websiteUrl(const QString& text);

public Q_SLOTS:
	void updateFeatures();

private:
	void updatePredefinedApplicationFeatures();
	void updatePredefinedWebsiteFeatures();
	void loadPredefinedApplications();
	void loadPredefinedWebsites();
	QString predefinedEntryPath(Feature::Uid uid) const;

	void executeStartAppDialog(TalvoMasterInterface& master, const ComputerControlInterfaceList& computerControlInterfaces);
	void executeOpenWebsiteDialog(TalvoMasterInterface& master, const ComputerControlInterfaceList& computerControlInterfaces);
	void runStartApp(const QString& app, const QString& saveItemName, TalvoMasterInterface& master,
					 const ComputerControlInterfaceList& computerControlInterfaces);
	void runOpenWebsite(const QString& website, const QString& saveItemName, TalvoMasterInterface& master,
						const ComputerControlInterfaceList& computerControlInterfaces);
	void showFeatureMenu(const QString& name);

	static void runApplicationAsUser(const QString& commandLine);
	static bool openWebsite(const QString& text);
	static TalvoMasterInterface* findMaster();
	static void sendMessage(const FeatureMessage& message, const ComputerControlInterfaceList& computerControlInterfaces);

	DesktopToolsConfiguration m_configuration;
	QJsonArray m_mergedApplications;
	QJsonArray m_mergedWebsites;
	const Feature m_startAppFeature;
	const Feature m_openWebsiteFeature;
	FeatureList m_applicationEntryFeatures;
	FeatureList m_websiteEntryFeatures;
	FeatureList m_features;

};
