#include "LinuxPlatformPlugin.h"

LinuxPlatformPlugin::LinuxPlatformPlugin(QObject* parent) :
	QObject(parent)
{
}
