#include "AccessControlProvider.h"
#include "BuiltinFeatures.h"
#include "ServerAccessControlManager.h"
#include "TalvoCore.h"


ServerAccessControlManager::ServerAccessControlManager(FeatureWorkerManager& featureWorkerManager,
													   DesktopAccessDialog& desktopAccessDialog, QObject* parent) :
	QObject(parent),
	m_featureWorkerManager(featureWorkerManager),
	m_desktopAccessDialog(desktopAccessDialog)
{
}



ServerAccessControlManager::~ServerAccessControlManager() = default;



void ServerAccessControlManager::addClient(VncServerClient* client)
{
	switch (client->authType())
	{
	case RfbTalvoAuth::Type::KeyFile:
	case RfbTalvoAuth::Type::Logon:
		performAccessControl(client);
		break;

	case RfbTalvoAuth::Type::Token:
		client->setAccessControlState(VncServerClient::AccessControlState::Successful);
		break;

	default:
		client->setAccessControlState(VncServerClient::AccessControlState::Failed);
		client->setAccessControlDetails(tr("Requested authentication method not available"));
		break;
	}

	if (client->accessControlState() == VncServerClient::AccessControlState::Successful)
	{
		m_admittedClients.append(client);
	}
}



void ServerAccessControlManager::removeClient(VncServerClient* client)
{
	// only a change among the admitted consoles can change the decisions about the others; anyone
	// opening the port and leaving must not make the user answer again
	if (m_admittedClients.removeAll(client) == 0)
	{
		return;
	}

	const auto previousClients = m_admittedClients;
	m_admittedClients.clear();

	// the rules may depend on who else is connected: judge everyone left again
	for (auto* previousClient : previousClients)
	{
		previousClient->setAccessControlState(VncServerClient::AccessControlState::Init);
		addClient(previousClient);

		const auto state = previousClient->accessControlState();
		if (state != VncServerClient::AccessControlState::Successful &&
			state != VncServerClient::AccessControlState::Pending)
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "closing connection as client does not pass access control any longer";
			}
			previousClient->setProtocolState(VncServerProtocol::State::Closing);
		}
	}
}



void ServerAccessControlManager::finishDesktopAccessConfirmation(VncServerClient* client)
{
	const auto dialogDisconnected = disconnect(&m_desktopAccessDialog, &DesktopAccessDialog::finished,
											   client, &VncServerClient::finishAccessControl);
	const auto clientDisconnected = disconnect(client, &VncServerClient::accessControlFinished,
											   this, &ServerAccessControlManager::finishDesktopAccessConfirmation);
	if (dialogDisconnected == false || clientDisconnected == false)
	{
		qCritical() << "could not break object connections";
	}

	const auto choice = m_desktopAccessDialog.choice();
	if (choice == DesktopAccessDialog::ChoiceAlways || choice == DesktopAccessDialog::ChoiceNever)
	{
		m_rememberedChoices[ChoiceKey(client->username(), client->hostAddress())] = choice;
	}

	if (choice == DesktopAccessDialog::ChoiceYes || choice == DesktopAccessDialog::ChoiceAlways)
	{
		client->setAccessControlState(VncServerClient::AccessControlState::Successful);
		client->setAccessControlDetails(tr("User confirmed access"));
		m_admittedClients.append(client);
		return;
	}

	client->setAccessControlState(VncServerClient::AccessControlState::Failed);
	client->setAccessControlDetails(tr("User has denied access"));
	if (client->protocolState() == VncServerProtocol::State::Relaying)
	{
		client->setProtocolState(VncServerProtocol::State::Closing);
	}
}



void ServerAccessControlManager::performAccessControl(VncServerClient* client)
{
	auto& timer = client->accessControlTimer();

	switch (client->accessControlState())
	{
	case VncServerClient::AccessControlState::Init:
		timer.restart();
		break;
	case VncServerClient::AccessControlState::Waiting:
		if (timer.isValid() && timer.elapsed() < WaitingRecheckInterval)
		{
			return;
		}
		timer.restart();
		break;
	default:
		break;
	}

	const auto result = TalvoCore::builtinFeatures().accessControlProvider().checkAccess(
		client->username(), client->hostAddress(), connectedUsers());

	switch (result.access)
	{
	case AccessControlProvider::Verdict::Admitted:
		client->setAccessControlState(VncServerClient::AccessControlState::Successful);
		if (result.rule)
		{
			client->setAccessControlDetails(tr("Access allowed by rule \"%1\"").arg(result.rule->name()));
		}
		break;

	case AccessControlProvider::Verdict::AskUser:
		client->setAccessControlState(confirmDesktopAccess(client));
		break;

	default:
		client->setAccessControlState(VncServerClient::AccessControlState::Failed);
		client->setProtocolState(VncServerProtocol::State::Closing);
		switch (result.reason)
		{
		case AccessControlProvider::VerdictReason::RuleApplied:
			if (result.rule)
			{
				client->setAccessControlDetails(tr("Access denied by rule \"%1\"").arg(result.rule->name()));
			}
			break;
		case AccessControlProvider::VerdictReason::NoRuleApplied:
			client->setAccessControlDetails(tr("No rule allowed access"));
			break;
		case AccessControlProvider::VerdictReason::OutsideAllowedGroups:
			client->setAccessControlDetails(tr("Accessing user not member of an authorized user group"));
			break;
		default:
			break;
		}
		break;
	}

	Q_EMIT finished(client);
}



VncServerClient::AccessControlState ServerAccessControlManager::confirmDesktopAccess(VncServerClient* client)
{
	const auto key = ChoiceKey(client->username(), client->hostAddress());
	if (m_rememberedChoices.contains(key))
	{
		if (m_rememberedChoices.value(key) == DesktopAccessDialog::ChoiceAlways)
		{
			return VncServerClient::AccessControlState::Successful;
		}
		client->setAccessControlDetails(tr("User has denied access"));
		return VncServerClient::AccessControlState::Failed;
	}

	if (m_desktopAccessDialog.isBusy(&m_featureWorkerManager))
	{
		return VncServerClient::AccessControlState::Waiting;
	}

	connect(&m_desktopAccessDialog, &DesktopAccessDialog::finished, client, &VncServerClient::finishAccessControl);
	connect(client, &VncServerClient::accessControlFinished,
			this, &ServerAccessControlManager::finishDesktopAccessConfirmation);

	m_desktopAccessDialog.exec(&m_featureWorkerManager, client->username(), client->hostAddress());

	return VncServerClient::AccessControlState::Pending;
}



QStringList ServerAccessControlManager::connectedUsers() const
{
	QStringList users;
	users.reserve(m_admittedClients.size());

	for (const auto* client : m_admittedClients)
	{
		users.append(client->username());
	}

	return users;
}
