#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "DesktopAccessDialog.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "HostAddress.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"
#include "TalvoServerInterface.h"
#include "TalvoWorkerInterface.h"
#include "TestTimeout.h"

DesktopAccessDialog::DesktopAccessDialog(QObject* parent) :
	QObject(parent),
	m_desktopAccessDialogFeature(QLatin1String(staticMetaObject.className()),
								 Feature::Flag::Service | Feature::Flag::Worker | Feature::Flag::Builtin,
								 Feature::Uid(QStringLiteral("3dd8ec3e-7004-4936-8f2a-70699b9819be")), Feature::Uid(),
								 tr("Desktop access dialog"), {}, {}),
	m_features({m_desktopAccessDialogFeature}),
	m_abortTimer(this)
{
	m_abortTimer.setSingleShot(true);
}



bool DesktopAccessDialog::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
										 const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(featureUid)
	Q_UNUSED(operation)
	Q_UNUSED(arguments)
	Q_UNUSED(computerControlInterfaces)

	return false;
}



bool DesktopAccessDialog::handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message)
{
	if (message.featureUid() != m_desktopAccessDialogFeature.uid() || message.command() != UserAnswerCommand)
	{
		return false;
	}

	// a missing or foreign value is no answer
	const auto choice = message.argument(Argument::Choice).toInt();
	m_choice = choice > ChoiceNone && choice < ChoiceCount ? Choice(choice) : ChoiceNone;

	server.featureWorkerManager().stopWorker(m_desktopAccessDialogFeature.uid());

	m_abortTimer.stop();

	Q_EMIT finished();

	return true;
}



bool DesktopAccessDialog::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	if (message.featureUid() != m_desktopAccessDialogFeature.uid() || message.command() != AskUserCommand)
	{
		return false;
	}

	const auto host = message.argument(Argument::Host).toString();
	const auto user = message.argument(Argument::User).toString();

	const auto choice = requestDesktopAccess(user, host);

	return worker.sendFeatureMessageReply(FeatureMessage(m_desktopAccessDialogFeature.uid(), UserAnswerCommand)
											  .addArgument(Argument::Choice, int(choice)));
}



bool DesktopAccessDialog::isBusy(FeatureWorkerManager* featureWorkerManager) const
{
	return featureWorkerManager->isWorkerRunning(m_desktopAccessDialogFeature.uid());
}



void DesktopAccessDialog::exec(FeatureWorkerManager* featureWorkerManager, const QString& user, const QString& host)
{
	m_choice = ChoiceNone;

	featureWorkerManager->sendMessageToManagedSystemWorker(
		FeatureMessage(m_desktopAccessDialogFeature.uid(), AskUserCommand)
			.addArgument(Argument::User, user)
			.addArgument(Argument::Host, host));

	disconnect(&m_abortTimer, &QTimer::timeout, nullptr, nullptr);
	connect(&m_abortTimer, &QTimer::timeout, this, [this, guardedManager = QPointer<FeatureWorkerManager>(featureWorkerManager)]() {
		if (guardedManager)
		{
			guardedManager->stopWorker(m_desktopAccessDialogFeature.uid());
		}
		m_choice = ChoiceNone;
		Q_EMIT finished();
	});

	m_abortTimer.start(TestTimeout::milliseconds(AbortTimeoutName, AbortTimeout));
}



void DesktopAccessDialog::abort(FeatureWorkerManager* featureWorkerManager)
{
	featureWorkerManager->stopWorker(m_desktopAccessDialogFeature.uid());

	m_abortTimer.stop();
	m_choice = ChoiceNone;

	Q_EMIT finished();
}



DesktopAccessDialog::Choice DesktopAccessDialog::requestDesktopAccess(const QString& user, const QString& host)
{
	auto hostName = HostAddress(host).convert(HostAddress::Type::FullyQualifiedDomainName);
	if (hostName.isEmpty())
	{
		hostName = host;
	}

	QGuiApplication::setQuitOnLastWindowClosed(false);

	QMessageBox messageBox(QMessageBox::Question,
						   tr("Confirm desktop access"),
						   tr("The user %1 at computer %2 wants to access your desktop. Do you want to grant access?")
							   .arg(user, hostName),
						   QMessageBox::Yes | QMessageBox::No);
	messageBox.setStyleSheet(QStringLiteral("button-layout:%1").arg(0));

	auto* neverButton = messageBox.addButton(tr("Never for this session"), QMessageBox::NoRole);
	auto* alwaysButton = messageBox.addButton(tr("Always for this session"), QMessageBox::YesRole);

	messageBox.setEscapeButton(QMessageBox::No);
	messageBox.setDefaultButton(neverButton);

	TalvoCore::platform().core().bringWindowToFront(&messageBox, true);

	const auto result = messageBox.exec();

	if (messageBox.clickedButton() == neverButton)
	{
		return ChoiceNever;
	}
	if (messageBox.clickedButton() == alwaysButton)
	{
		return ChoiceAlways;
	}
	if (result == QMessageBox::Yes)
	{
		return ChoiceYes;
	}

	return ChoiceNo;
}
