// The built-in tray icon feature: tool tip, balloon messages and overlay shown by the session worker.
#pragma once

#include <QObject>

#include "FeatureProviderInterface.h"
#include "PluginInterface.h"
#include "TestTimeout.h"

class FeatureWorkerManager;
class QSystemTrayIcon;

class TALVO_CORE_EXPORT SystemTrayIcon : public QObject, public FeatureProviderInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(FeatureProviderInterface PluginInterface)
public:
	enum class Argument {
		ToolTipText,
		MessageTitle,
		MessageText,
		OverlayIconUrl
	};
	Q_ENUM(Argument)

	enum Command {
		ToolTipCommand,
		BalloonCommand,
		OverlayIconCommand
	};

	static constexpr int BalloonDuration = 10000;
	// what a test sets to shorten it
	static constexpr auto BalloonDurationName = "TRAY_BALLOON_DURATION";

	static int balloonDuration()
	{
		return TestTimeout::milliseconds(BalloonDurationName, BalloonDuration);
	}

	explicit SystemTrayIcon(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("3cb1adb1-6b4d-4934-a641-db767df83eea"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("SystemTrayIcon");
	}

	QString description() const override
	{
		return tr("System tray icon");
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

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;
	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	using FeatureProviderInterface::handleFeatureMessage;

	const Feature& systemTrayIconFeature() const
	{
		return m_systemTrayIconFeature;
	}

	void setToolTip(const QString& toolTipText, FeatureWorkerManager& featureWorkerManager);
	void showMessage(const QString& messageTitle, const QString& messageText,
					 FeatureWorkerManager& featureWorkerManager);
	void showMessage(const ComputerControlInterfaceList& computerControlInterfaces,
					 const QString& messageTitle, const QString& messageText);
	void setOverlay(const ComputerControlInterfaceList& computerControlInterfaces, const QString& iconUrl);

	void updateIcon(const QString& overlayIconUrl);

private:
	void showMessageBox(const QString& messageTitle, const QString& messageText);

	const Feature m_systemTrayIconFeature;
	const FeatureList m_features;
	QSystemTrayIcon* m_systemTrayIcon{nullptr};
	const bool m_hidden;

};
