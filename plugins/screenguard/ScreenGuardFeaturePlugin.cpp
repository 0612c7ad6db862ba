#include <QCoreApplication>
#include <QPixmap>

#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "LockWidget.h"
#include "PlatformPluginInterface.h"
#include "ScreenGuardFeaturePlugin.h"
#include "TalvoCore.h"
#include "TalvoServerInterface.h"


ScreenGuardFeaturePlugin::ScreenGuardFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_screenGuardFeature(QStringLiteral("ScreenGuard"),
						 Feature::Flag::Mode | Feature::Flag::Master | Feature::Flag::Service | Feature::Flag::Worker,
						 Feature::Uid(QStringLiteral("ccb535a2-1d24-4cc1-a709-8b47d2b2ac79")), {},
						 tr("Lock"), tr("Unlock"),
						 tr("To reclaim all user's full attention you can lock their computers using this button. "
							"In this mode all input devices are locked and the screens are blacked."),
						 QStringLiteral(":/screenguard/system-lock-screen.png")),
	m_inputDevicesLockFeature(QStringLiteral("InputDevicesLock"),
							  Feature::Flag::Mode | Feature::Flag::Meta | Feature::Flag::Master |
								  Feature::Flag::Service | Feature::Flag::Worker,
							  Feature::Uid(QStringLiteral("e4a77879-e544-4fec-bc18-e534f33b934c")), {},
							  tr("Lock input devices"), tr("Unlock input devices"),
							  tr("To reclaim all user's full attention you can lock their computers using this button. "
								 "In this mode all input devices are locked while the desktop is still visible."),
							  QStringLiteral(":/screenguard/system-lock-screen.png")),
	m_features({m_screenGuardFeature, m_inputDevicesLockFeature})
{
	// input a lock left blocked before the computer went down is released when the service comes up
	if (TalvoCore::instance() && TalvoCore::component() == TalvoCore::Component::Service)
	{
		connect(TalvoCore::instance(), &TalvoCore::initialized, this, []() {
			qInfo() << "unblocking input devices at service start";
			TalvoCore::platform().inputDevices().unblockInput();
		});
	}
}



ScreenGuardFeaturePlugin::~ScreenGuardFeaturePlugin()
{
	// a lock window still open re-enables input as it goes
	m_lockWidget.reset();
}



bool ScreenGuardFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
											  const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(arguments)

	if (providesFeature(featureUid) == false)
	{
		return false;
	}

	switch (operation)
	{
	case Operation::Start:
	{
		// the teacher's own computer is never locked
		auto computers = computerControlInterfaces;
		computers.removeLocalHostInterfaces();
		const FeatureMessage message(featureUid, EngageLock);
		for (const auto& computer : std::as_const(computers))
		{
			computer->sendFeatureMessage(message);
		}
		return true;
	}
	case Operation::Stop:
	{
		const FeatureMessage message(featureUid, ReleaseLock);
		for (const auto& computer : computerControlInterfaces)
		{
			computer->sendFeatureMessage(message);
		}
		return true;
	}
	default:
		break;
	}

	return false;
}



bool ScreenGuardFeaturePlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
													const FeatureMessage& message)
{
	Q_UNUSED(messageContext)

	if (providesFeature(message.featureUid()) == false)
	{
		return false;
	}

	auto& featureWorkerManager = server.featureWorkerManager();
	watchWorkers(featureWorkerManager);

	if (message.command() == ReleaseLock)
	{
		// no worker is started just to unlock
		if (featureWorkerManager.isWorkerRunning(message.featureUid()))
		{
			featureWorkerManager.sendMessageToManagedSystemWorker(message);
			releaseInputAfterWorkerEnded(message.featureUid());
		}
		return true;
	}

	if (TalvoCore::platform().sessions().ownSessionHasUser() == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "not locking screen since not running in a user session";
		}
		return true;
	}

	featureWorkerManager.sendMessageToManagedSystemWorker(message);

	// the worker runs the lock window; the devices are held here, where the input helper serves
	if (featureWorkerManager.isWorkerRunning(message.featureUid()))
	{
		TalvoCore::platform().inputDevices().blockInput();
		m_serverBlockedInput = true;
	}

	return true;
}



bool ScreenGuardFeaturePlugin::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	Q_UNUSED(worker)

	if (providesFeature(message.featureUid()) == false)
	{
		return false;
	}

	switch (message.command())
	{
	case EngageLock:
		if (m_lockWidget == nullptr)
		{
			TalvoCore::platform().core().suspendScreenSaver();
			const auto mode = message.featureUid() == m_inputDevicesLockFeature.uid() ? LockWidget::ScreenCopy
																					 : LockWidget::ColourAndPicture;
			m_lockWidget = std::make_unique<LockWidget>(mode, QPixmap(QString::fromLatin1(BackgroundPicture)));
		}
		return true;
	case ReleaseLock:
		m_lockWidget.reset();
		TalvoCore::platform().core().resumeScreenSaver();
		QCoreApplication::quit();
		return true;
	default:
		break;
	}

	return false;
}



void ScreenGuardFeaturePlugin::watchWorkers(FeatureWorkerManager& featureWorkerManager)
{
	if (m_watchedWorkerManager == &featureWorkerManager)
	{
		return;
	}

	if (m_watchedWorkerManager)
	{
		disconnect(m_watchedWorkerManager, nullptr, this, nullptr);
	}
	m_watchedWorkerManager = &featureWorkerManager;

	// a lock worker that crashes, is killed or loses its link must not leave the input frozen
	connect(&featureWorkerManager, &FeatureWorkerManager::workerEnded, this, [this](Feature::Uid featureUid) {
		if (providesFeature(featureUid))
		{
			releaseInputAfterWorkerEnded(featureUid);
		}
	});
}



void ScreenGuardFeaturePlugin::releaseInputAfterWorkerEnded(Feature::Uid featureUid)
{
	if (m_serverBlockedInput == false)
	{
		return;
	}

	// the other lock may still need the devices held
	for (const auto& feature : m_features)
	{
		if (feature.uid() != featureUid && m_watchedWorkerManager &&
			m_watchedWorkerManager->isWorkerRunning(feature.uid()))
		{
			return;
		}
	}

	TalvoCore::platform().inputDevices().unblockInput();
	m_serverBlockedInput = false;
}
