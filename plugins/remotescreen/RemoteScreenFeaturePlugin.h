// Remote view and remote control windows: opened from the master, from the "remotescreen" module of talvo-cli
// or, at a console's request, on a student's desktop by the session worker; keeps the clipboards of a
// window's process and of the watched session in step while windows are open.
#pragma once

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPointer>

#include "CommandLinePluginInterface.h"
#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class RemoteScreenWidget;
class VncViewWidget;

class RemoteScreenFeaturePlugin : public QObject, CommandLinePluginInterface, FeatureProviderInterface, PluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.RemoteScreen")
	Q_INTERFACES(PluginInterface FeatureProviderInterface CommandLinePluginInterface)
public:
	enum class Argument {
		HostName,
		ClipboardText,
		ClipboardImage
	};
	Q_ENUM(Argument)

	// set on a console connection's device once a window on that console has announced itself there
	static constexpr const char* ClipboardReceiverProperty = "clipboardExchangeReceiver";
	static constexpr const char* ClipboardDataVersionProperty = "clipboardDataVersion";

	explicit RemoteScreenFeaturePlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("387a0c43-1355-4ff6-9e1f-d098e9ce5127"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("RemoteScreen");
	}

	QString description() const override
	{
		return tr("Remote view or control a computer");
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

	bool handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
							  const FeatureMessage& message) override;

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;

	void sendAsyncFeatureMessages(TalvoServerInterface& server, const MessageContext& messageContext) override;

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	QString moduleName() const override
	{
		return QStringLiteral("remotescreen");
	}

	QString moduleHelp() const override
	{
		return description();
	}

	QStringList commandNames() const override
	{
		return m_commands.keys();
	}

	QString helpForCommand(const QString& command) const override
	{
		return m_commands.value(command);
	}

	// The key of an argument in the map given to controlFeature.
	static QString argumentKeyName(Argument argument);

	// The windows this process has open.
	QList<RemoteScreenWidget*> openWindows() const;

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_view(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_control(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);

private:
	struct WindowEntry
	{
		QPointer<RemoteScreenWidget> window;
		VncViewWidget* view;
	};

	bool remoteViewEnabled() const;
	bool remoteControlEnabled() const;
	bool initAuthentication();
	bool openRemoteScreen(const QString& hostAddress, bool viewOnly);
	void createRemoteScreenWidget(const ComputerControlInterface::Pointer& computerControlInterface, bool viewOnly);
	CommandLinePluginInterface::RunResult runRemoteScreen(const QStringList& arguments, bool enabled, bool viewOnly);

	void storeClipboardData(FeatureMessage& message, const QString& text, const QImage& image) const;
	void loadClipboardData(const FeatureMessage& message);
	static bool carriesClipboardData(const FeatureMessage& message);
	void updateClipboardData();
	void sendClipboardData(const ComputerControlInterface::Pointer& computerControlInterface);
	void announceWindow(const ComputerControlInterface::Pointer& computerControlInterface);

	const Feature m_remoteViewFeature;
	const Feature m_remoteControlFeature;
	const Feature m_clipboardExchangeFeature;
	const FeatureList m_features;
	const QMap<QString, QString> m_commands;

	const bool m_clipboardSynchronizationDisabled;
	QMutex m_clipboardDataMutex;
	int m_clipboardDataVersion{0};
	QString m_clipboardText;
	QImage m_clipboardImage;

	QList<WindowEntry> m_windows;

};
