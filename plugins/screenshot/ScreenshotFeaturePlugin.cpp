#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include "Screenshot.h"
#include "ScreenshotFeaturePlugin.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"


ScreenshotFeaturePlugin::ScreenshotFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_screenshotFeature(QStringLiteral("Screenshot"), Feature::Flag::Action | Feature::Flag::Master,
						Feature::Uid(QStringLiteral("d5ee3aac-2a87-4d05-b827-0c20344490bd")), {},
						tr("Screenshot"), {},
						tr("Use this function to take a screenshot of selected computers."),
						QStringLiteral(":/screenshot/camera-photo.png")),
	m_features({m_screenshotFeature})
{
}



bool ScreenshotFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
											 const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(arguments)

	if (operation != Operation::Start || providesFeature(featureUid) == false)
	{
		return false;
	}

	takeScreenshots(computerControlInterfaces);
	return true;
}



bool ScreenshotFeaturePlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
										   const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (feature.uid() != m_screenshotFeature.uid())
	{
		return false;
	}

	// the teacher learns how many files there are, not how many were asked for
	const auto taken = takeScreenshots(computerControlInterfaces);

	QMessageBox::information(master.dialogParent(), tr("Screenshots taken"),
							 tr("Screenshot of %1 computer have been taken successfully.").arg(taken));

	return true;
}



int ScreenshotFeaturePlugin::takeScreenshots(const ComputerControlInterfaceList& computerControlInterfaces)
{
	int taken = 0;

	for (const auto& computer : computerControlInterfaces)
	{
		// the command line has just connected and may not have a picture yet
		if (TalvoCore::component() == TalvoCore::Component::CLI && computer->hasValidFramebuffer() == false)
		{
			waitForFramebuffer(computer);
			if (computer->hasValidFramebuffer() == false)
			{
				qWarning() << "no framebuffer data received for host" << computer->computer().hostAddress();
			}
		}

		Screenshot screenshot;
		if (screenshot.take(computer))
		{
			++taken;
		}
	}

	return taken;
}



void ScreenshotFeaturePlugin::waitForFramebuffer(const ComputerControlInterface::Pointer& computerControlInterface)
{
	// the first update may paint nothing (the server's answer to the pseudo-encodings), so one update
	// is not yet a picture: wait for a valid one
	QEventLoop eventLoop;
	QTimer timeout;
	timeout.setSingleShot(true);
	connect(&timeout, &QTimer::timeout, &eventLoop, &QEventLoop::quit);
	connect(computerControlInterface.data(), &ComputerControlInterface::framebufferUpdated, &eventLoop,
			[&eventLoop, &computerControlInterface]() {
				if (computerControlInterface->hasValidFramebuffer())
				{
					eventLoop.quit();
				}
			});
	timeout.start(FramebufferWaitTimeout);
	eventLoop.exec();
}
