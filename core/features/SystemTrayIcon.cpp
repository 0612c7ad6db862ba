#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "PlatformPluginInterface.h"
#include "SystemTrayIcon.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoServerInterface.h"

namespace {

constexpr int IconSizes[] = {16, 22, 32, 64};

const auto ResourcePathPrefix = QLatin1String(":/");

}


SystemTrayIcon::SystemTrayIcon(QObject* parent) :
	QObject(parent),
	m_systemTrayIconFeature(QLatin1String(staticMetaObject.className()),
							Feature::Flag::Session | Feature::Flag::Service | Feature::Flag::Worker |
								Feature::Flag::Builtin,
							Feature::Uid(QStringLiteral("8e997d84-ebb9-430f-8f72-d45d9821963d")), Feature::Uid(),
							tr("System tray icon"), {}, {}),
	m_features({m_systemTrayIconFeature}),
	m_hidden(TalvoCore::config().isTrayIconHidden())
{
}



bool SystemTrayIcon::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
									const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(featureUid)
	Q_UNUSED(operation)
	Q_UNUSED(arguments)
	Q_UNUSED(computerControlInterfaces)

	return false;
}



bool SystemTrayIcon::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
										  const FeatureMessage& message)
{
	Q_UNUSED(messageContext)

	if (message.featureUid() != m_systemTrayIconFeature.uid())
	{
		return false;
	}

	server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(message);
	return true;
}



bool SystemTrayIcon::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	Q_UNUSED(worker)

	if (message.featureUid() != m_systemTrayIconFeature.uid())
	{
		return false;
	}

	if (m_systemTrayIcon == nullptr && m_hidden == false)
	{
		m_systemTrayIcon = new QSystemTrayIcon(this);
		updateIcon({});
		m_systemTrayIcon->show();
	}

	switch (message.command())
	{
	case ToolTipCommand:
		if (m_systemTrayIcon)
		{
			m_systemTrayIcon->setToolTip(message.argument(Argument::ToolTipText).toString());
		}
		return true;

	case BalloonCommand:
		if (m_systemTrayIcon)
		{
			m_systemTrayIcon->showMessage(message.argument(Argument::MessageTitle).toString(),
										  message.argument(Argument::MessageText).toString(),
										  QSystemTrayIcon::Information, balloonDuration());
		}
		else
		{
			showMessageBox(message.argument(Argument::MessageTitle).toString(),
						   message.argument(Argument::MessageText).toString());
		}
		return true;

	case OverlayIconCommand:
		if (m_systemTrayIcon)
		{
			updateIcon(message.argument(Argument::OverlayIconUrl).toString());
		}
		return true;

	default:
		break;
	}

	return false;
}



void SystemTrayIcon::setToolTip(const QString& toolTipText, FeatureWorkerManager& featureWorkerManager)
{
	if (m_hidden)
	{
		return;
	}

	featureWorkerManager.sendMessageToUnmanagedSessionWorker(
		FeatureMessage(m_systemTrayIconFeature.uid(), ToolTipCommand).addArgument(Argument::ToolTipText, toolTipText));
}



void SystemTrayIcon::showMessage(const QString& messageTitle, const QString& messageText,
								 FeatureWorkerManager& featureWorkerManager)
{
	featureWorkerManager.sendMessageToUnmanagedSessionWorker(
		FeatureMessage(m_systemTrayIconFeature.uid(), BalloonCommand)
			.addArgument(Argument::MessageTitle, messageTitle)
			.addArgument(Argument::MessageText, messageText));
}



void SystemTrayIcon::showMessage(const ComputerControlInterfaceList& computerControlInterfaces,
								 const QString& messageTitle, const QString& messageText)
{
	const auto message = FeatureMessage(m_systemTrayIconFeature.uid(), BalloonCommand)
							 .addArgument(Argument::MessageTitle, messageTitle)
							 .addArgument(Argument::MessageText, messageText);

	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		if (computerControlInterface)
		{
			computerControlInterface->sendFeatureMessage(message);
		}
	}
}



void SystemTrayIcon::setOverlay(const ComputerControlInterfaceList& computerControlInterfaces, const QString& iconUrl)
{
	if (m_hidden)
	{
		return;
	}

	const auto message = FeatureMessage(m_systemTrayIconFeature.uid(), OverlayIconCommand)
							 .addArgument(Argument::OverlayIconUrl, iconUrl);

	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		if (computerControlInterface)
		{
			computerControlInterface->sendFeatureMessage(message);
		}
	}
}



void SystemTrayIcon::updateIcon(const QString& overlayIconUrl)
{
	if (m_systemTrayIcon == nullptr)
	{
		return;
	}

	QImage overlay;
	if (overlayIconUrl.isEmpty() == false)
	{
		// the name comes from a console: reading files of the user's computer is not its business
		if (overlayIconUrl.startsWith(ResourcePathPrefix) == false)
		{
			qWarning() << "refusing overlay icon outside the program's resources:" << overlayIconUrl;
		}
		else if (overlay.load(overlayIconUrl) == false)
		{
			qWarning() << "could not load overlay icon" << overlayIconUrl;
		}
	}

	QIcon icon;
	for (const auto size : IconSizes)
	{
		QPixmap pixmap(QStringLiteral(":/core/icon%1.png").arg(size));
		if (overlay.isNull() == false && pixmap.isNull() == false)
		{
			QPainter painter(&pixmap);
			painter.drawImage(0, 0, overlay.scaled(pixmap.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
		}
		icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
	}

	m_systemTrayIcon->setIcon(icon);
}



void SystemTrayIcon::showMessageBox(const QString& messageTitle, const QString& messageText)
{
	auto* messageBox = new QMessageBox(QMessageBox::Information, messageTitle, messageText, QMessageBox::NoButton);
	// a message box is modal unless told otherwise; with no buttons given it adds an OK button of its own,
	// without which it could not be closed
	messageBox->setModal(false);
	messageBox->setAttribute(Qt::WA_DeleteOnClose);

	// with the icon hidden the worker lives only as long as the box
	connect(messageBox, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);
	QTimer::singleShot(balloonDuration(), messageBox, &QWidget::close);

	messageBox->show();
	TalvoCore::platform().core().bringWindowToFront(messageBox, true);
}
