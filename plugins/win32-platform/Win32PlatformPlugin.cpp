#include <QGuiApplication>

#include "Win32PlatformConfigurationPage.h"
#include "Win32PlatformPlugin.h"

Win32PlatformPlugin::Win32PlatformPlugin(QObject* parent) :
	QObject(parent)
{
	if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
	{
		m_hiddenWindow = std::make_unique<QWindow>(static_cast<QScreen*>(nullptr));
		m_hiddenWindow->create();
	}
}



// the window goes first, then the function groups in reverse order; a lock still in force is undone while
// the groups it calls on are all there
Win32PlatformPlugin::~Win32PlatformPlugin()
{
	if (m_inputDeviceFunctions.isBlocked())
	{
		m_inputDeviceFunctions.unblockInput();
	}
}



ConfigurationPage* Win32PlatformPlugin::newConfigurationPage()
{
	return new Win32PlatformConfigurationPage;
}
