// Collects the network object directory plugins and keeps the configured directory.
#pragma once

#include <QMap>
#include <QObject>

#include "PluginInterface.h"

class NetworkObjectDirectory;
class NetworkObjectDirectoryPluginInterface;

class TALVO_CORE_EXPORT NetworkObjectDirectoryManager : public QObject
{
	Q_OBJECT
public:
	explicit NetworkObjectDirectoryManager(QObject* parent);

	QMap<Plugin::Uid, QString> availableDirectories() const;

	NetworkObjectDirectory* createDirectory(Plugin::Uid uid, QObject* parent);

	NetworkObjectDirectory* configuredDirectory();

private:
	QMap<PluginInterface*, NetworkObjectDirectoryPluginInterface*> m_plugins;
	NetworkObjectDirectory* m_configuredDirectory{nullptr};

};
