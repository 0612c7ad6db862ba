// The locations and computers found in LDAP as a network object directory, loaded level by level: the root's
// children on update, a location's children when it is fetched.
#pragma once

#include "LdapDirectory.h"
#include "NetworkObjectDirectory.h"

class LdapConfiguration;

class LdapNetworkObjectDirectory : public NetworkObjectDirectory
{
	Q_OBJECT
public:
	LdapNetworkObjectDirectory(const LdapConfiguration& configuration, QObject* parent);
	~LdapNetworkObjectDirectory() override = default;

	NetworkObjectList queryObjects(NetworkObject::Type type, NetworkObject::Attribute attribute,
								   const QVariant& value) override;
	NetworkObjectList queryParents(const NetworkObject& object) override;

	void update() override;
	void fetchObjects(const NetworkObject& object) override;

private:
	void updateObjects(const NetworkObject& parent);
	void updateLocations(const NetworkObject& parent);
	void updateComputers(const NetworkObject& parent);
	void updateFlatLocations(const NetworkObject& root);
	void updateFlatLocation(const NetworkObject& location);

	NetworkObjectList queryLocations(NetworkObject::Attribute attribute, const QVariant& value);
	NetworkObjectList queryHosts(NetworkObject::Attribute attribute, const QVariant& value);

	QString containerBase(const NetworkObject& parent);
	// whether every LDAP search since the given count of failed ones was answered
	bool answered(quint64 failedQueriesBefore);

	static QStringList computerAttributes(const LdapDirectory& directory);
	static NetworkObject computerToObject(LdapDirectory& directory, const QString& computerDn);
	static NetworkObject computerFromEntry(const LdapDirectory& directory, const QString& computerDn,
										   const QMap<QString, QStringList>& attributes);

	LdapDirectory m_directory;

};
