#include "ComputerControlInterface.h"
#include "FeatureMessage.h"

ComputerControlInterface::ComputerControlInterface(QObject* parent) :
	QObject(parent)
{
}



ComputerControlInterface::Pointer ComputerControlInterface::weakPointer()
{
	return Pointer(this, [](ComputerControlInterface*) {});
}



void ComputerControlInterface::sendFeatureMessage(const FeatureMessage& message)
{
	// without an established connection there is nothing to queue the message on: it is dropped
	Q_UNUSED(message)
}



void ComputerControlInterface::setUserInformation(const QString& userLoginName, const QString& userFullName)
{
	if (userLoginName == m_userLoginName && userFullName == m_userFullName)
	{
		return;
	}

	m_userLoginName = userLoginName;
	m_userFullName = userFullName;
	Q_EMIT userChanged();
}



void ComputerControlInterface::setSessionInfo(const PlatformSessionFunctions::SessionInfo& sessionInfo)
{
	if (sessionInfo == m_sessionInfo)
	{
		return;
	}

	m_sessionInfo = sessionInfo;
	Q_EMIT sessionInfoChanged();
}



void ComputerControlInterface::setScreens(const ScreenList& screens)
{
	if (screens == m_screens)
	{
		return;
	}

	m_screens = screens;
	Q_EMIT screensChanged();
}



void ComputerControlInterface::setActiveFeatures(const FeatureUidList& activeFeatures)
{
	if (activeFeatures == m_activeFeatures)
	{
		return;
	}

	m_activeFeatures = activeFeatures;
	Q_EMIT activeFeaturesChanged();
}



void ComputerControlInterface::setServerVersion(TalvoCore::ApplicationVersion version)
{
	m_serverVersion = version;
}



void ComputerControlInterface::setAccessControlFailed(const QString& details)
{
	m_accessControlDetails = details;
	m_state = State::AccessControlFailed;

	Q_EMIT accessControlDetailsChanged();
	Q_EMIT stateChanged();
}
