#include "TeardownTestDirectory.h"
#include "TestDirectoryPlugin.h"

// the plugin manager deletes the plugin object when it unloads the library
TestDirectoryPlugin::~TestDirectoryPlugin()
{
	TeardownTestDirectory::noteEvent("plugin unloaded");
}



NetworkObjectDirectory* TestDirectoryPlugin::newDirectory(QObject* parent)
{
	return new TeardownTestDirectory(parent);
}
