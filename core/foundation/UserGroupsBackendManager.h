// Collects the user groups backends and gives the configured one, or the default.
#pragma once

#include <QMap>
#include <QObject>

#include "PluginInterface.h"

class UserGroupsBackendInterface;

class TALVO_CORE_EXPORT UserGroupsBackendManager : public QObject
{
	Q_OBJECT
public:
	explicit UserGroupsBackendManager(QObject* parent);

	QMap<Plugin::Uid, QString> availableBackends() const;

	UserGroupsBackendInterface* configuredBackend();

	void reloadConfiguration();

private:
	QMap<Plugin::Uid, UserGroupsBackendInterface*> m_backends;
	UserGroupsBackendInterface* m_defaultBackend{nullptr};
	UserGroupsBackendInterface* m_configuredBackend{nullptr};

};
