#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHostAddress>
#include <QInputDialog>
#include <QMetaEnum>
#include <QTcpSocket>

#include "CommandLineIO.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "MessageContext.h"
#include "RemoteScreenFeaturePlugin.h"
#include "RemoteScreenWidget.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "TalvoServerInterface.h"
#include "VncViewWidget.h"

namespace {

QClipboard* applicationClipboard()
{
	return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}


RemoteScreenFeaturePlugin::RemoteScreenFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_remoteViewFeature(QStringLiteral("RemoteView"), Feature::Flag::Session | Feature::Flag::Master,
						Feature::Uid(QStringLiteral("a18e545b-1321-4d4e-ac34-adc421c6e9c8")), {},
						tr("Remote view"), {}, tr("Open a remote view for a computer without interaction."),
						QStringLiteral(":/remotescreen/kmag.png")),
	m_remoteControlFeature(QStringLiteral("RemoteControl"), Feature::Flag::Session | Feature::Flag::Master,
						   Feature::Uid(QStringLiteral("ca00ad68-1709-4abe-85e2-48dff6ccf8a2")), {},
						   tr("Remote control"), {}, tr("Open a remote control window for a computer."),
						   QStringLiteral(":/remotescreen/krdc.png")),
	m_clipboardExchangeFeature(QStringLiteral("ClipboardExchange"), Feature::Flag::Meta,
							   Feature::Uid(QStringLiteral("8fa73e19-3d66-4d59-9783-c2a1bb07e20e")), {},
							   tr("Exchange clipboard contents"), {}, {}, {}),
	m_features({m_remoteViewFeature, m_remoteControlFeature, m_clipboardExchangeFeature}),
	m_commands({
		{QStringLiteral("view"), m_remoteViewFeature.displayName()},
		{QStringLiteral("control"), m_remoteControlFeature.displayName()},
		{QStringLiteral("help"), tr("Show help about command")},
	}),
	m_clipboardSynchronizationDisabled(TalvoCore::config().clipboardSynchronizationDisabled())
{
	auto* clipboard = applicationClipboard();
	if (TalvoCore::component() == TalvoCore::Component::Server && m_clipboardSynchronizationDisabled == false &&
		clipboard != nullptr)
	{
		connect(clipboard, &QClipboard::dataChanged, this, &RemoteScreenFeaturePlugin::updateClipboardData);
	}
}



bool RemoteScreenFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation,
											   const QVariantMap& arguments,
											   const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (operation != Operation::Start || providesFeature(featureUid) == false)
	{
		return false;
	}

	FeatureMessage message(featureUid, 0);
	message.addArgument(Argument::HostName, arguments.value(argumentKeyName(Argument::HostName)));

	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		computerControlInterface->sendFeatureMessage(message);
	}

	return true;
}



bool RemoteScreenFeaturePlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
											 const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(computerControlInterfaces)

	if (providesFeature(feature.uid()) == false)
	{
		return false;
	}

	// the command line refuses a switched-off remote view, and so does the master
	if (feature.uid() == m_remoteViewFeature.uid() && remoteViewEnabled() == false)
	{
		qWarning() << "not opening a remote view: the feature is disabled";
		return false;
	}

	const auto viewOnly = feature.uid() == m_remoteViewFeature.uid() || remoteControlEnabled() == false;

	const auto chosenComputers = master.chosenComputers();
	if (chosenComputers.isEmpty() == false)
	{
		for (const auto& computerControlInterface : chosenComputers)
		{
			createRemoteScreenWidget(computerControlInterface, viewOnly);
		}
		return false;
	}

	const auto hostName = QInputDialog::getText(master.dialogParent(), tr("Remote screen"),
												tr("No computer has been selected so you can enter a hostname "
												   "or IP address of a computer for manual access:"));
	if (hostName.isEmpty() == false)
	{
		ComputerControlInterface::Pointer computerControlInterface(
			new ComputerControlInterface(Computer({}, hostName, hostName), -1));
		createRemoteScreenWidget(computerControlInterface, viewOnly);
	}

	return false;
}



bool RemoteScreenFeaturePlugin::handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
													 const FeatureMessage& message)
{
	if (message.featureUid() != m_clipboardExchangeFeature.uid() || m_clipboardSynchronizationDisabled)
	{
		return false;
	}

	// copied, as loading may run a nested event loop that lets windows go
	const auto windows = m_windows;
	for (const auto& entry : windows)
	{
		if (entry.window && entry.view->computerControlInterface().data() == computerControlInterface.data())
		{
			loadClipboardData(message);
		}
	}

	return true;
}



bool RemoteScreenFeaturePlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
													 const FeatureMessage& message)
{
	if (message.featureUid() == m_remoteViewFeature.uid() || message.featureUid() == m_remoteControlFeature.uid())
	{
		// without a host the window goes to the console that asked
		auto* socket = qobject_cast<QTcpSocket*>(messageContext.ioDevice());
		if (message.argument(Argument::HostName).toString().isEmpty() && socket != nullptr)
		{
			auto peerAddress = socket->peerAddress();
			auto isIPv4 = false;
			const auto ipv4Address = peerAddress.toIPv4Address(&isIPv4);
			if (isIPv4)
			{
				peerAddress = QHostAddress(ipv4Address);
			}
			auto completed = message;
			completed.addArgument(Argument::HostName, peerAddress.toString());
			server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(completed);
		}
		else
		{
			server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(message);
		}
		return true;
	}

	if (message.featureUid() == m_clipboardExchangeFeature.uid())
	{
		if (m_clipboardSynchronizationDisabled)
		{
			return false;
		}

		// every window announces itself with a message of its own, so only consoles that show this
		// session get its clipboard
		auto* device = messageContext.ioDevice();
		if (device != nullptr)
		{
			device->setProperty(ClipboardReceiverProperty, true);
		}
		loadClipboardData(message);

		// The sender has this state already. Handing it back would arrive after what the console copied
		// in the meantime and overwrite that there.
		if (device != nullptr && carriesClipboardData(message))
		{
			updateClipboardData();
			device->setProperty(ClipboardDataVersionProperty, m_clipboardDataVersion);
		}
		return true;
	}

	return false;
}



void RemoteScreenFeaturePlugin::sendAsyncFeatureMessages(TalvoServerInterface& server,
														 const MessageContext& messageContext)
{
	auto* device = messageContext.ioDevice();
	if (device == nullptr || m_clipboardSynchronizationDisabled ||
		device->property(ClipboardReceiverProperty).toBool() == false)
	{
		return;
	}

	const auto version = m_clipboardDataVersion;
	if (device->property(ClipboardDataVersionProperty).toInt() == version)
	{
		return;
	}

	FeatureMessage message(m_clipboardExchangeFeature.uid(), 0);
	{
		QMutexLocker locker(&m_clipboardDataMutex);
		storeClipboardData(message, m_clipboardText, m_clipboardImage);
	}

	server.sendFeatureMessageReply(messageContext, message);
	device->setProperty(ClipboardDataVersionProperty, version);
}



bool RemoteScreenFeaturePlugin::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	Q_UNUSED(worker)

	if (message.featureUid() != m_remoteViewFeature.uid() && message.featureUid() != m_remoteControlFeature.uid())
	{
		return false;
	}

	const auto viewOnly = message.featureUid() == m_remoteViewFeature.uid() || remoteControlEnabled() == false;
	const auto hostName = message.argument(Argument::HostName).toString();

	qInfo() << "opening a remote screen window to" << hostName << (viewOnly ? "to view" : "to control");
	openRemoteScreen(hostName, viewOnly);

	return true;
}



QString RemoteScreenFeaturePlugin::argumentKeyName(Argument argument)
{
	auto key = QString::fromLatin1(QMetaEnum::fromType<Argument>().valueToKey(int(argument)));
	if (key.isEmpty() == false)
	{
		key[0] = key[0].toLower();
	}
	return key;
}



QList<RemoteScreenWidget*> RemoteScreenFeaturePlugin::openWindows() const
{
	QList<RemoteScreenWidget*> windows;
	for (const auto& entry : m_windows)
	{
		if (entry.window)
		{
			windows.append(entry.window);
		}
	}
	return windows;
}



CommandLinePluginInterface::RunResult RemoteScreenFeaturePlugin::handle_view(const QStringList& arguments)
{
	return runRemoteScreen(arguments, remoteViewEnabled(), true);
}



CommandLinePluginInterface::RunResult RemoteScreenFeaturePlugin::handle_control(const QStringList& arguments)
{
	return runRemoteScreen(arguments, remoteControlEnabled(), false);
}



CommandLinePluginInterface::RunResult RemoteScreenFeaturePlugin::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);
	if (command == QLatin1String("view") || command == QLatin1String("control"))
	{
		CommandLineIO::print(QStringLiteral("\nremotescreen %1 <host>\n").arg(command));
		return NoResult;
	}

	return InvalidCommand;
}



bool RemoteScreenFeaturePlugin::remoteViewEnabled() const
{
	return TalvoCore::config().disabledFeatures().contains(m_remoteViewFeature.uid().toString()) == false;
}



bool RemoteScreenFeaturePlugin::remoteControlEnabled() const
{
	return TalvoCore::config().disabledFeatures().contains(m_remoteControlFeature.uid().toString()) == false;
}



bool RemoteScreenFeaturePlugin::initAuthentication()
{
	if (TalvoCore::instance()->initAuthentication() == false)
	{
		qWarning() << "Could not initialize authentication";
		return false;
	}

	return true;
}



bool RemoteScreenFeaturePlugin::openRemoteScreen(const QString& hostAddress, bool viewOnly)
{
	if (initAuthentication() == false)
	{
		return false;
	}

	ComputerControlInterface::Pointer computerControlInterface(
		new ComputerControlInterface(Computer({}, hostAddress, hostAddress), -1));
	createRemoteScreenWidget(computerControlInterface, viewOnly || remoteControlEnabled() == false);

	return true;
}



void RemoteScreenFeaturePlugin::createRemoteScreenWidget(const ComputerControlInterface::Pointer& computerControlInterface,
														 bool viewOnly)
{
	auto* window = new RemoteScreenWidget(computerControlInterface, viewOnly,
										  remoteViewEnabled() && remoteControlEnabled());

	if (auto* clipboard = applicationClipboard(); clipboard && m_clipboardSynchronizationDisabled == false)
	{
		// a view-only window gives the computer nothing of this side; a window in control does also while
		// another program has the focus, where the copying is done
		connect(clipboard, &QClipboard::dataChanged, window, [this, window]() {
			if (window->isViewOnly() == false)
			{
				sendClipboardData(window->computerControlInterface());
			}
		});

		// each (re)established connection is a new one at the server, which learns of the window again
		connect(computerControlInterface.data(), &ComputerControlInterface::stateChanged, window, [this, window]() {
			announceWindow(window->computerControlInterface());
		});
		announceWindow(computerControlInterface);
	}

	connect(window, &QObject::destroyed, this, [this](QObject* destroyed) {
		m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), [destroyed](const WindowEntry& entry) {
							return entry.window.isNull() || entry.window.data() == destroyed;
						}),
						m_windows.end());
	});

	m_windows.append({window, window->vncView()});
}



CommandLinePluginInterface::RunResult RemoteScreenFeaturePlugin::runRemoteScreen(const QStringList& arguments,
																				  bool enabled, bool viewOnly)
{
	if (arguments.isEmpty())
	{
		return NotEnoughArguments;
	}

	if (enabled == false)
	{
		return InvalidCommand;
	}

	if (openRemoteScreen(arguments.first(), viewOnly) == false)
	{
		return Failed;
	}

	QCoreApplication::exec();

	// closed windows go now, while the core their views need still exists
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	qDeleteAll(openWindows());

	return Successful;
}



void RemoteScreenFeaturePlugin::storeClipboardData(FeatureMessage& message, const QString& text,
												   const QImage& image) const
{
	QByteArray imageData;
	if (image.isNull() == false)
	{
		QBuffer buffer(&imageData);
		buffer.open(QBuffer::WriteOnly);
		image.save(&buffer, "PNG");
	}

	message.addArgument(Argument::ClipboardText, text);
	message.addArgument(Argument::ClipboardImage, imageData);
}



void RemoteScreenFeaturePlugin::loadClipboardData(const FeatureMessage& message)
{
	auto* clipboard = applicationClipboard();
	if (clipboard == nullptr)
	{
		return;
	}

	const auto text = message.argument(Argument::ClipboardText).toString();
	if (text.isEmpty() == false && text != clipboard->text())
	{
		clipboard->setText(text);
	}

	const auto imageData = message.argument(Argument::ClipboardImage).toByteArray();
	if (imageData.isEmpty() == false)
	{
		const auto image = QImage::fromData(imageData, "PNG");
		if (image.isNull() == false && image != clipboard->image())
		{
			clipboard->setImage(image);
		}
	}
}



bool RemoteScreenFeaturePlugin::carriesClipboardData(const FeatureMessage& message)
{
	// a window announcing itself sends neither
	return message.argument(Argument::ClipboardText).toString().isEmpty() == false ||
		   message.argument(Argument::ClipboardImage).toByteArray().isEmpty() == false;
}



void RemoteScreenFeaturePlugin::updateClipboardData()
{
	auto* clipboard = applicationClipboard();
	if (m_clipboardSynchronizationDisabled || clipboard == nullptr)
	{
		return;
	}

	const auto text = clipboard->text();
	const auto image = clipboard->image();

	if (TalvoCore::isDebugging())
	{
		qDebug() << "session clipboard changed:" << text.size() << "characters," << image.size() << "image";
	}

	QMutexLocker locker(&m_clipboardDataMutex);
	if (text != m_clipboardText)
	{
		m_clipboardText = text;
		++m_clipboardDataVersion;
	}
	if (image != m_clipboardImage)
	{
		m_clipboardImage = image;
		++m_clipboardDataVersion;
	}
}



void RemoteScreenFeaturePlugin::sendClipboardData(const ComputerControlInterface::Pointer& computerControlInterface)
{
	auto* clipboard = applicationClipboard();
	if (m_clipboardSynchronizationDisabled || clipboard == nullptr)
	{
		return;
	}

	FeatureMessage message(m_clipboardExchangeFeature.uid(), 0);
	storeClipboardData(message, clipboard->text(), clipboard->image());
	computerControlInterface->sendFeatureMessage(message);
}



void RemoteScreenFeaturePlugin::announceWindow(const ComputerControlInterface::Pointer& computerControlInterface)
{
	if (computerControlInterface->state() == ComputerControlInterface::State::Connected)
	{
		computerControlInterface->sendFeatureMessage(FeatureMessage(m_clipboardExchangeFeature.uid(), 0));
	}
}
