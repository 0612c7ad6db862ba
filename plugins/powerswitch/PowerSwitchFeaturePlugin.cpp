#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QUdpSocket>
#include <QtConcurrentRun>

#include <tuple>

#include "CommandLineIO.h"
#include "ComputerControlInterface.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "PowerDownTimeInputDialog.h"
#include "PowerSwitchFeaturePlugin.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "TalvoServerInterface.h"

namespace {

constexpr auto AllComponents = Feature::Flag::Master | Feature::Flag::Service | Feature::Flag::Worker;

}


PowerSwitchFeaturePlugin::PowerSwitchFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_commands({
		{QStringLiteral("on"), tr("Power on a computer via Wake-on-LAN (WOL)")},
	}),
	m_powerOnFeature(QStringLiteral("PowerOn"), Feature::Flag::Action | AllComponents,
					 Feature::Uid(QStringLiteral("f483c659-b5e7-4dbc-bd91-2c9403e70ebd")), {}, tr("Power on"), {},
					 tr("Click this button to power on all computers. "
						"This way you do not have to power on each computer by hand."),
					 QStringLiteral(":/powerswitch/preferences-system-power-management.png")),
	m_rebootFeature(QStringLiteral("Reboot"), Feature::Flag::Action | AllComponents,
					Feature::Uid(QStringLiteral("4f7d98f0-395a-4fff-b968-e49b8d0f748c")), {}, tr("Reboot"), {},
					tr("Click this button to reboot all computers."), QStringLiteral(":/powerswitch/system-reboot.png")),
	m_powerDownFeature(QStringLiteral("PowerDown"), Feature::Flag::Action | AllComponents,
					   Feature::Uid(QStringLiteral("6f5a27a0-0e2f-496e-afcc-7aae62eede10")), {}, tr("Power down"), {},
					   tr("Click this button to power down all computers. "
						  "This way you do not have to power down each computer by hand."),
					   QStringLiteral(":/powerswitch/system-shutdown.png")),
	m_powerDownNowFeature(QStringLiteral("PowerDownNow"), Feature::Flag::Action | AllComponents,
						  Feature::Uid(QStringLiteral("a88039f2-6716-40d8-b4e1-9f5cd48e91ed")), m_powerDownFeature.uid(),
						  tr("Power down now"), {}, {}),
	m_installUpdatesAndPowerDownFeature(QStringLiteral("InstallUpdatesAndPowerDown"), Feature::Flag::Action | AllComponents,
										Feature::Uid(QStringLiteral("09bcb3a1-fc11-4d03-8cf1-efd26be8655b")),
										m_powerDownFeature.uid(), tr("Install updates and power down"), {}, {}),
	m_powerDownConfirmedFeature(QStringLiteral("PowerDownConfirmed"), Feature::Flag::Action | AllComponents,
								Feature::Uid(QStringLiteral("ea2406be-d5c7-42b8-9f04-53469d3cc34c")), m_powerDownFeature.uid(),
								tr("Power down after user confirmation"), {}, {}),
	m_powerDownDelayedFeature(QStringLiteral("PowerDownDelayed"), Feature::Flag::Action | AllComponents,
							  Feature::Uid(QStringLiteral("352de795-7fc4-4850-bc57-525bcb7033f5")), m_powerDownFeature.uid(),
							  tr("Power down after timeout"), {}, {}),
	m_features({m_powerOnFeature, m_rebootFeature, m_powerDownFeature, m_powerDownNowFeature,
				m_installUpdatesAndPowerDownFeature, m_powerDownConfirmedFeature, m_powerDownDelayedFeature})
{
}



bool PowerSwitchFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
											  const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (providesFeature(featureUid) == false || operation != Operation::Start)
	{
		return false;
	}

	if (featureUid == m_powerOnFeature.uid())
	{
		// the look-up reads the directory, which belongs to this thread; only the sending goes to the pool
		const auto addresses = macAddresses(computerControlInterfaces);
		// no one waits for the sends: their results are not reported back
		std::ignore = QtConcurrent::run([addresses]() {
			for (const auto& address : addresses)
			{
				broadcastWOLPacket(address);
			}
		});
		return true;
	}

	FeatureMessage message(featureUid, 0);

	if (featureUid == m_powerDownDelayedFeature.uid())
	{
		const auto key = argumentKeyName(Argument::ShutdownTimeout);
		auto seconds = DefaultShutdownTimeout;
		if (arguments.contains(key))
		{
			bool ok = false;
			seconds = arguments.value(key).toInt(&ok);
			// a bad value would give a power-down without any countdown
			if (ok == false || seconds <= 0)
			{
				qCritical() << "refusing to power down after a timeout of" << arguments.value(key);
				return false;
			}
		}
		message.addArgument(Argument::ShutdownTimeout, seconds);
	}

	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		computerControlInterface->sendFeatureMessage(message);
	}

	return true;
}



bool PowerSwitchFeaturePlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
											const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (providesFeature(feature.uid()) == false)
	{
		return false;
	}

	if (feature.uid() == m_powerOnFeature.uid())
	{
		return controlFeature(feature.uid(), Operation::Start, {}, computerControlInterfaces);
	}

	const auto all = computerControlInterfaces.size() >= master.visibleComputers().size();
	if (confirmUnsafeAction(feature, all, master.dialogParent()) == false)
	{
		return false;
	}

	if (feature.uid() != m_powerDownDelayedFeature.uid())
	{
		return controlFeature(feature.uid(), Operation::Start, {}, computerControlInterfaces);
	}

	PowerDownTimeInputDialog dialog(master.dialogParent());
	if (dialog.exec() != QDialog::Accepted)
	{
		return true;
	}

	return controlFeature(feature.uid(), Operation::Start,
						  {{argumentKeyName(Argument::ShutdownTimeout), dialog.timeoutSeconds()}}, computerControlInterfaces);
}



bool PowerSwitchFeaturePlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
													const FeatureMessage& message)
{
	Q_UNUSED(messageContext)

	auto& platformCore = TalvoCore::platform().core();
	const auto featureUid = message.featureUid();

	if (featureUid == m_powerDownFeature.uid() || featureUid == m_powerDownNowFeature.uid())
	{
		platformCore.shutDownComputer(false);
	}
	else if (featureUid == m_installUpdatesAndPowerDownFeature.uid())
	{
		platformCore.shutDownComputer(true);
	}
	else if (featureUid == m_powerDownConfirmedFeature.uid())
	{
		if (TalvoCore::platform().users().anyUserLoggedOn())
		{
			server.featureWorkerManager().sendMessageToManagedSystemWorker(message);
		}
		else
		{
			platformCore.shutDownComputer(false);
		}
	}
	else if (featureUid == m_powerDownDelayedFeature.uid())
	{
		server.featureWorkerManager().sendMessageToManagedSystemWorker(message);
	}
	else if (featureUid == m_rebootFeature.uid())
	{
		platformCore.restartComputer();
	}
	else
	{
		return false;
	}

	return true;
}



bool PowerSwitchFeaturePlugin::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	Q_UNUSED(worker)

	if (message.featureUid() == m_powerDownConfirmedFeature.uid())
	{
		askUserToPowerDown();
		return true;
	}

	if (message.featureUid() == m_powerDownDelayedFeature.uid())
	{
		auto seconds = message.argument(Argument::ShutdownTimeout).toInt();
		// another console may send what ours refuses: never a power-down without the countdown
		if (seconds <= 0)
		{
			qWarning() << "power-down timeout" << message.argument(Argument::ShutdownTimeout)
					   << "is unusable, counting down" << DefaultShutdownTimeout << "seconds";
			seconds = DefaultShutdownTimeout;
		}
		runPowerDownCountdown(seconds);
		return true;
	}

	return false;
}



bool PowerSwitchFeaturePlugin::eventFilter(QObject* watched, QEvent* event)
{
	if (event->type() == QEvent::Close && qobject_cast<QProgressDialog*>(watched))
	{
		event->ignore();
		return true;
	}

	return QObject::eventFilter(watched, event);
}



QByteArray PowerSwitchFeaturePlugin::wakeOnLanPacket(const QString& macAddress)
{
	auto digits = macAddress;
	digits.remove(QLatin1Char(':')).remove(QLatin1Char('-')).remove(QLatin1Char('.'));

	// skips what is no hexadecimal digit and pairs the digits from the end
	const auto address = QByteArray::fromHex(digits.toUtf8());
	if (address.size() != MacAddressSize)
	{
		return {};
	}

	QByteArray packet(MacAddressSize, char(0xff));
	for (int i = 0; i < MacAddressRepetitions; ++i)
	{
		packet.append(address);
	}
	return packet;
}



bool PowerSwitchFeaturePlugin::broadcastWOLPacket(QString macAddress)
{
	if (macAddress.isEmpty())
	{
		return false;
	}

	const auto packet = wakeOnLanPacket(macAddress);
	if (packet.isEmpty())
	{
		CommandLineIO::error(tr("Invalid MAC address specified!"));
		qWarning() << "invalid MAC address" << macAddress;
		return false;
	}

	QUdpSocket socket;

	if (TalvoCore::isDebugging())
	{
		qDebug() << "broadcasting WOL packet for" << macAddress;
	}

	bool success = socket.writeDatagram(packet, QHostAddress::Broadcast, WakeOnLanPort) == packet.size();

	for (const auto& networkInterface : QNetworkInterface::allInterfaces())
	{
		for (const auto& entry : networkInterface.addressEntries())
		{
			if (entry.broadcast().isNull())
			{
				continue;
			}

			if (TalvoCore::isDebugging())
			{
				qDebug() << "broadcasting WOL packet for" << macAddress << "via" << entry.broadcast().toString();
			}

			const auto written = socket.writeDatagram(packet, entry.broadcast(), WakeOnLanPort);
			if (written != packet.size())
			{
				qWarning() << "could not send the WOL packet for" << macAddress << "to" << entry.broadcast().toString()
						   << socket.errorString();
				success = false;
			}
		}
	}

	return success;
}



QString PowerSwitchFeaturePlugin::argumentKeyName(Argument argument)
{
	auto key = QString::fromLatin1(QMetaEnum::fromType<Argument>().valueToKey(int(argument)));
	if (key.isEmpty() == false)
	{
		key[0] = key[0].toLower();
	}
	return key;
}



void PowerSwitchFeaturePlugin::updateCountdown(QProgressDialog* dialog, int step)
{
	dialog->setValue(step);

	const auto remaining = dialog->maximum() - step;

	dialog->setLabelText(tr("The computer will be powered down in %1 minutes, %2 seconds.\n\n"
							"Please save your work and close all programs.")
							 .arg(remaining / 60, 2, 10, QLatin1Char('0'))
							 .arg(remaining % 60, 2, 10, QLatin1Char('0')));

	if (remaining <= 0)
	{
		dialog->accept();
	}
}



CommandLinePluginInterface::RunResult PowerSwitchFeaturePlugin::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);

	const QMap<QString, QStringList> usage{
		{QStringLiteral("on"),
		 {QStringLiteral("<%1>").arg(tr("MAC ADDRESS")),
		  tr("This command broadcasts a Wake-on-LAN (WOL) packet to the network in order to power on the computer "
			 "with the given MAC address.")}},
	};

	if (usage.contains(command) == false)
	{
		return InvalidCommand;
	}

	const auto& texts = usage[command];
	CommandLineIO::print(QStringLiteral("\n%1 %2 %3\n\n%4\n\n").arg(moduleName(), command, texts.value(0), texts.value(1)));

	return NoResult;
}



CommandLinePluginInterface::RunResult PowerSwitchFeaturePlugin::handle_on(const QStringList& arguments)
{
	if (arguments.isEmpty())
	{
		return NotEnoughArguments;
	}

	return broadcastWOLPacket(arguments.first()) ? Successful : Failed;
}



bool PowerSwitchFeaturePlugin::confirmUnsafeAction(const Feature& feature, bool all, QWidget* parent)
{
	if (TalvoCore::config().confirmUnsafeActions() == false)
	{
		return true;
	}

	QString title;
	QString text;

	if (feature.uid() == m_rebootFeature.uid())
	{
		title = tr("Confirm reboot");
		text = all ? tr("Do you really want to reboot <b>ALL</b> computers?")
				   : tr("Do you really want to reboot the selected computers?");
	}
	else if (feature.uid() == m_powerDownFeature.uid() || feature.uid() == m_powerDownNowFeature.uid() ||
			 feature.uid() == m_installUpdatesAndPowerDownFeature.uid() ||
			 feature.uid() == m_powerDownConfirmedFeature.uid() || feature.uid() == m_powerDownDelayedFeature.uid())
	{
		title = tr("Confirm power down");
		text = all ? tr("Do you really want to power down <b>ALL</b> computers?")
				   : tr("Do you really want to power down the selected computers?");
	}
	else
	{
		return true;
	}

	return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) ==
		   QMessageBox::Yes;
}



void PowerSwitchFeaturePlugin::askUserToPowerDown()
{
	QMessageBox messageBox(QMessageBox::Question, tr("Confirm power down"),
						   tr("The computer was remotely requested to power down. Do you want to power down the computer now?"),
						   QMessageBox::Yes | QMessageBox::No, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
	messageBox.show();

	TalvoCore::platform().core().bringWindowToFront(&messageBox, true);

	if (messageBox.exec() == QMessageBox::Yes)
	{
		TalvoCore::platform().core().shutDownComputer(false);
	}
	else
	{
		// nothing is left to do: the worker ends, so the feature does not stay active
		qInfo() << "the user declined to power down";
		QCoreApplication::quit();
	}
}



void PowerSwitchFeaturePlugin::runPowerDownCountdown(int seconds)
{
	QProgressDialog dialog;
	dialog.setAutoReset(false);
	dialog.setMinimum(0);
	dialog.setMaximum(seconds);
	dialog.setCancelButton(nullptr);
	dialog.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
	dialog.installEventFilter(this);

	for (auto* progressBar : dialog.findChildren<QProgressBar*>())
	{
		progressBar->setTextVisible(false);
	}

	updateCountdown(&dialog, 0);
	dialog.show();
	TalvoCore::platform().core().bringWindowToFront(&dialog, true);

	QTimer timer;
	connect(&timer, &QTimer::timeout, this, [&dialog]() { updateCountdown(&dialog, dialog.value() + 1); });
	timer.start(CountdownInterval);

	// a finished run other than the countdown's own end (Escape, say) starts the next one
	while (dialog.result() != QDialog::Accepted)
	{
		dialog.exec();
	}

	TalvoCore::platform().core().shutDownComputer(false);
}



QStringList PowerSwitchFeaturePlugin::macAddresses(const ComputerControlInterfaceList& computerControlInterfaces)
{
	auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory();

	QStringList addresses;
	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		const auto& computer = computerControlInterface->computer();
		auto address = computer.macAddress();
		if (address.isEmpty() && directory)
		{
			address = directory->queryObjectAttribute(computer.networkObjectUid(), NetworkObject::Attribute::MacAddress).toString();
		}
		if (address.isEmpty())
		{
			qWarning() << "no MAC address available for host" << computer.hostAddress() << "with ID" << computer.networkObjectUid();
			continue;
		}
		addresses.append(address);
	}
	return addresses;
}
