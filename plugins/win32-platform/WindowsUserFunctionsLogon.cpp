// The simulated log-on of the user functions: storing credentials for the next server and typing them
// into the log-on screen.
#include <QThread>

#include "DesktopInputController.h"
#include "LogonHelper.h"
#include "SasEventListener.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "Win32PlatformConfiguration.h"
#include "WindowsCoreFunctions.h"
#include "WindowsUserFunctions.h"


bool WindowsUserFunctions::prepareLogonInput(const QString& username, const Password& password)
{
	if (m_logonHelper.prepare(username, password))
	{
		m_logonHelper.logOff(*this);
		return true;
	}

	return false;
}



bool WindowsUserFunctions::performLogonInput(const QString& username, const Password& password)
{
	const Win32PlatformConfiguration configuration(&TalvoCore::config());
	const auto keyPressInterval = configuration.logonKeyPressInterval();
	const auto startDelay = configuration.logonInputStartDelay();
	const auto confirmLegalNotice = configuration.logonConfirmLegalNotice();

	DesktopInputController input(keyPressInterval, m_logonHelper.openDesktop());

	WindowsCoreFunctions::terminateOnScreenKeyboards();

	// the service's listener answers with the secure attention sequence, which brings up the log-on dialog
	if (HANDLE sasEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, SasEventListener::SasEventName))
	{
		SetEvent(sasEvent);
		CloseHandle(sasEvent);
	}

	QThread::msleep(ulong(startDelay));

	if (confirmLegalNotice)
	{
		input.pressAndReleaseKey(DesktopInputController::Return);
		QThread::msleep(ulong(startDelay));
	}

	input.pressAndReleaseKey(DesktopInputController::Delete);

	for (const auto character : username)
	{
		input.pressAndReleaseKey(character);
	}

	input.pressAndReleaseKey(DesktopInputController::Tab);

	auto passwordText = QString::fromUtf8(password.data(), password.size());
	for (const auto character : passwordText)
	{
		input.pressAndReleaseKey(character);
	}
	passwordText.fill(QChar(0));

	input.pressAndReleaseKey(DesktopInputController::Return);

	return true;
}
