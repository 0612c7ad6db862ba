// Power on by Wake-on-LAN from the console, reboot and power down through each computer's server; the
// question to the user and the countdown run in a system worker. Also the command line module "power".
#pragma once

#include <QMap>

#include "CommandLinePluginInterface.h"
#include "Computer.h"
#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class QProgressDialog;
class QWidget;

class PowerSwitchFeaturePlugin : public QObject, PluginInterface, CommandLinePluginInterface, FeatureProviderInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.PowerSwitch")
	Q_INTERFACES(PluginInterface CommandLinePluginInterface FeatureProviderInterface)
public:
	enum class Argument {
		ShutdownTimeout
	};
	Q_ENUM(Argument)

	static constexpr int DefaultShutdownTimeout = 60;
	static constexpr int CountdownInterval = 1000;
	static constexpr int WakeOnLanPort = 9;
	static constexpr int MacAddressSize = 6;
	static constexpr int MacAddressRepetitions = 16;

	explicit PowerSwitchFeaturePlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("4122e8ca-b617-4e36-b851-8e050ed2d82e"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 2);
	}

	QString name() const override
	{
		return QStringLiteral("PowerSwitch");
	}

	QString description() const override
	{
		return tr("Power on/down or reboot a computer");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm developers");
	}

	QString moduleName() const override
	{
		return QStringLiteral("power");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for controlling power status of computers");
	}

	QStringList commandNames() const override
	{
		return m_commands.keys();
	}

	QString helpForCommand(const QString& command) const override
	{
		return m_commands.value(command);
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

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	bool eventFilter(QObject* watched, QEvent* event) override;

	// The 102 bytes of the magic packet, or an empty array for a text that does not hold six bytes.
	static QByteArray wakeOnLanPacket(const QString& macAddress);
	static bool broadcastWOLPacket(QString macAddress);

	// The key of an argument in the map given to controlFeature.
	static QString argumentKeyName(Argument argument);

	static void updateCountdown(QProgressDialog* dialog, int step);

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_on(const QStringList& arguments);

private:
	bool confirmUnsafeAction(const Feature& feature, bool all, QWidget* parent);
	void askUserToPowerDown();
	void runPowerDownCountdown(int seconds);

	// the computers' MAC addresses, those missing taken from the directory here on the main thread
	static QStringList macAddresses(const ComputerControlInterfaceList& computerControlInterfaces);

	const QMap<QString, QString> m_commands;
	const Feature m_powerOnFeature;
	const Feature m_rebootFeature;
	const Feature m_powerDownFeature;
	const Feature m_powerDownNowFeature;
	const Feature m_installUpdatesAndPowerDownFeature;
	const Feature m_powerDownConfirmedFeature;
	const Feature m_powerDownDelayedFeature;
	const FeatureList m_features;

};
