// A plugin that supplies a network object directory.
#pragma once

#include <QString>
#include <QtPlugin>

class NetworkObjectDirectory;
class QObject;

class NetworkObjectDirectoryPluginInterface
{
public:
	virtual QString directoryTitle() const = 0;
	virtual NetworkObjectDirectory* newDirectory(QObject* parent) = 0;

};

#define NetworkObjectDirectoryPluginInterface_iid "io.talvo.Talvo.Plugins.NetworkObjectPluginInterface"

Q_DECLARE_INTERFACE(NetworkObjectDirectoryPluginInterface, NetworkObjectDirectoryPluginInterface_iid)
