#include <QMessageBox>
#include <QMetaEnum>

#include "ComputerControlInterface.h"
#include "CryptoCore.h"
#include "FeatureMessage.h"
#include "PlatformPluginInterface.h"
#include "PlatformSessionFunctions.h"
#include "PlatformUserFunctions.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "UserLoginDialog.h"
#include "UserLogonPlugin.h"

namespace {

constexpr auto ServerFeature = Feature::Flag::Action | Feature::Flag::Master | Feature::Flag::Service;

}


UserLogonPlugin::UserLogonPlugin(QObject* parent) :
	QObject(parent),
	m_userLoginFeature(QStringLiteral("UserLogin"), ServerFeature,
					   Feature::Uid(QStringLiteral("7310707d-3918-460d-a949-65bd152cb958")), {}, tr("Log in"), {},
					   tr("Click this button to log in a specific user on all computers."),
					   QStringLiteral(":/userlogon/login-user.png")),
	m_userLogoffFeature(QStringLiteral("UserLogoff"), ServerFeature,
						Feature::Uid(QStringLiteral("7311d43d-ab53-439e-a03a-8cb25f7ed526")), {}, tr("Log off"), {},
						tr("Click this button to log off users from all computers."),
						QStringLiteral(":/userlogon/logout-user.png")),
	m_features({m_userLoginFeature, m_userLogoffFeature})
{
}



bool UserLogonPlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
									 const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (operation != Operation::Start)
	{
		return false;
	}

	if (featureUid == m_userLoginFeature.uid())
	{
		const auto username = arguments.value(argumentKeyName(Argument::Username)).toString();
		if (username.isEmpty())
		{
			return false;
		}

		const CryptoCore::PlaintextPassword password(arguments.value(argumentKeyName(Argument::Password)).toByteArray());
		auto* cryptoCore = TalvoCore::cryptoCore();
		const auto encryptedPassword = cryptoCore ? cryptoCore->encryptPassword(password) : QString();
		// an empty text would make every computer try an empty password
		if (encryptedPassword.isEmpty())
		{
			qCritical() << "not logging on user" << username << "since the password could not be encrypted";
			return false;
		}

		FeatureMessage message(featureUid, 0);
		message.addArgument(Argument::Username, username);
		message.addArgument(Argument::Password, encryptedPassword);
		for (const auto& computerControlInterface : computerControlInterfaces)
		{
			computerControlInterface->sendFeatureMessage(message);
		}
		return true;
	}

	if (featureUid == m_userLogoffFeature.uid())
	{
		const FeatureMessage message(featureUid, 0);
		for (const auto& computerControlInterface : computerControlInterfaces)
		{
			computerControlInterface->sendFeatureMessage(message);
		}
		return true;
	}

	return false;
}



bool UserLogonPlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
								   const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (feature.uid() == m_userLoginFeature.uid())
	{
		UserLoginDialog dialog(master.dialogParent());
		if (dialog.exec() != QDialog::Accepted)
		{
			return false;
		}

		return controlFeature(feature.uid(), Operation::Start,
							  {{argumentKeyName(Argument::Username), dialog.username()},
							   {argumentKeyName(Argument::Password), dialog.password().toByteArray()}},
							  computerControlInterfaces);
	}

	if (feature.uid() == m_userLogoffFeature.uid())
	{
		const auto all = computerControlInterfaces.size() >= master.visibleComputers().size();

		if (TalvoCore::config().confirmUnsafeActions() &&
			QMessageBox::question(master.dialogParent(), tr("Confirm user logoff"),
								  all ? tr("Do you really want to log off <b>ALL</b> users?")
									  : tr("Do you really want to log off the selected users?"),
								  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
		{
			return true;
		}

		return controlFeature(feature.uid(), Operation::Start, {}, computerControlInterfaces);
	}

	return false;
}



bool UserLogonPlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
										   const FeatureMessage& message)
{
	Q_UNUSED(server)
	Q_UNUSED(messageContext)

	if (message.featureUid() == m_userLoginFeature.uid())
	{
		const auto username = message.argument(Argument::Username).toString();
		auto* cryptoCore = TalvoCore::cryptoCore();
		const auto password = cryptoCore ? cryptoCore->decryptPassword(message.argument(Argument::Password).toString())
										 : std::nullopt;
		// trying an empty password instead could log on an account that has none
		if (password.has_value() == false)
		{
			qCritical() << "not logging on user" << username
						<< "- the password does not decrypt with this computer's key (the consoles and computers need the same key file)";
			return true;
		}

		qInfo() << "passing the log-on of user" << username << "to the platform";
		TalvoCore::platform().users().prepareLogonInput(username, *password);
		return true;
	}

	if (message.featureUid() == m_userLogoffFeature.uid())
	{
		if (TalvoCore::platform().sessions().ownSessionHasUser())
		{
			TalvoCore::platform().users().logOffUser();
		}
		else if (TalvoCore::isDebugging())
		{
			qDebug() << "not logging off since not running in a user session";
		}
		return true;
	}

	return false;
}



QString UserLogonPlugin::argumentKeyName(Argument argument)
{
	auto key = QString::fromLatin1(QMetaEnum::fromType<Argument>().valueToKey(int(argument)));
	if (key.isEmpty() == false)
	{
		key[0] = key[0].toLower();
	}
	return key;
}
