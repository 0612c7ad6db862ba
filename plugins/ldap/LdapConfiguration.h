// The settings of the LDAP plugin: the server, the bind, the trees, attributes and filters, and the location modes.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

// In declaration order; the five Legacy keys are read only by the plugin's upgrade.
#define FOREACH_LDAP_CONFIG_PROPERTY(OP) \
	OP(QString, serverHost, setServerHost, "ServerHost", "LDAP", QString(), Standard) \
	OP(int, serverPort, setServerPort, "ServerPort", "LDAP", 389, Standard) \
	OP(int, connectionSecurity, setConnectionSecurity, "ConnectionSecurity", "LDAP", 0, Standard) \
	OP(int, tlsVerifyMode, setTlsVerifyMode, "TLSVerifyMode", "LDAP", 0, Standard) \
	OP(QString, tlsCACertificateFile, setTlsCACertificateFile, "TLSCACertificateFile", "LDAP", QString(), Standard) \
	OP(bool, useBindCredentials, setUseBindCredentials, "UseBindCredentials", "LDAP", false, Standard) \
	OP(QString, bindDn, setBindDn, "BindDN", "LDAP", QString(), Standard) \
	OP(Configuration::Password, bindPassword, setBindPassword, "BindPassword", "LDAP", QVariant(QString()), Standard) \
	OP(bool, queryNamingContext, setQueryNamingContext, "QueryNamingContext", "LDAP", false, Standard) \
	OP(int, queryTimeout, setQueryTimeout, "QueryTimeout", "LDAP", 3000, Advanced) \
	OP(QString, baseDn, setBaseDn, "BaseDN", "LDAP", QString(), Standard) \
	OP(QString, namingContextAttribute, setNamingContextAttribute, "NamingContextAttribute", "LDAP", QString(), Standard) \
	OP(QString, userTree, setUserTree, "UserTree", "LDAP", QString(), Standard) \
	OP(QString, groupTree, setGroupTree, "GroupTree", "LDAP", QString(), Standard) \
	OP(QString, computerTree, setComputerTree, "ComputerTree", "LDAP", QString(), Standard) \
	OP(QString, computerGroupTree, setComputerGroupTree, "ComputerGroupTree", "LDAP", QString(), Standard) \
	OP(bool, recursiveSearchOperations, setRecursiveSearchOperations, "RecursiveSearchOperations", "LDAP", false, Standard) \
	OP(QString, userLoginNameAttribute, setUserLoginNameAttribute, "UserLoginNameAttribute", "LDAP", QString(), Standard) \
	OP(QString, groupMemberAttribute, setGroupMemberAttribute, "GroupMemberAttribute", "LDAP", QString(), Standard) \
	OP(QString, computerDisplayNameAttribute, setComputerDisplayNameAttribute, "ComputerDisplayNameAttribute", "LDAP", QStringLiteral("cn"), Standard) \
	OP(QString, computerHostNameAttribute, setComputerHostNameAttribute, "ComputerHostNameAttribute", "LDAP", QString(), Standard) \
	OP(bool, computerHostNameAsFQDN, setComputerHostNameAsFQDN, "ComputerHostNameAsFQDN", "LDAP", false, Standard) \
	OP(QString, computerMacAddressAttribute, setComputerMacAddressAttribute, "ComputerMacAddressAttribute", "LDAP", QString(), Standard) \
	OP(QString, locationNameAttribute, setLocationNameAttribute, "LocationNameAttribute", "LDAP", QStringLiteral("cn"), Standard) \
	OP(QString, usersFilter, setUsersFilter, "UsersFilter", "LDAP", QString(), Standard) \
	OP(QString, userGroupsFilter, setUserGroupsFilter, "UserGroupsFilter", "LDAP", QString(), Standard) \
	OP(QString, computersFilter, setComputersFilter, "ComputersFilter", "LDAP", QString(), Standard) \
	OP(bool, queryNestedUserGroups, setQueryNestedUserGroups, "QueryNestedUserGroups", "LDAP", false, Standard) \
	OP(bool, queryUserGroupsFromUserAttribute, setQueryUserGroupsFromUserAttribute, "QueryUserGroupsFromUserAttribute", "LDAP", false, Standard) \
	OP(QString, userGroupsAttribute, setUserGroupsAttribute, "UserGroupsAttribute", "LDAP", QString(), Standard) \
	OP(bool, mapContainerStructureToLocations, setMapContainerStructureToLocations, "MapContainerStructureToLocations", "LDAP", false, Standard) \
	OP(bool, identifyGroupMembersByNameAttribute, setIdentifyGroupMembersByNameAttribute, "IdentifyGroupMembersByNameAttribute", "LDAP", false, Standard) \
	OP(QString, computerGroupsFilter, setComputerGroupsFilter, "ComputerGroupsFilter", "LDAP", QString(), Standard) \
	OP(QString, computerContainersFilter, setComputerContainersFilter, "ComputerContainersFilter", "LDAP", QString(), Standard) \
	OP(bool, computerLocationsByContainer, setComputerLocationsByContainer, "ComputerLocationsByContainer", "LDAP", false, Standard) \
	OP(bool, computerLocationsByAttribute, setComputerLocationsByAttribute, "ComputerLocationsByAttribute", "LDAP", false, Standard) \
	OP(QString, computerLocationAttribute, setComputerLocationAttribute, "ComputerLocationAttribute", "LDAP", QString(), Standard) \
	OP(QString, userLoginAttribute, setUserLoginAttribute, "UserLoginAttribute", "LDAP", QString(), Legacy) \
	OP(bool, computerRoomMembersByContainer, setComputerRoomMembersByContainer, "ComputerRoomMembersByContainer", "LDAP", false, Legacy) \
	OP(bool, computerRoomMembersByAttribute, setComputerRoomMembersByAttribute, "ComputerRoomMembersByAttribute", "LDAP", false, Legacy) \
	OP(QString, computerRoomAttribute, setComputerRoomAttribute, "ComputerRoomAttribute", "LDAP", QString(), Legacy) \
	OP(QString, computerRoomNameAttribute, setComputerRoomNameAttribute, "ComputerRoomNameAttribute", "LDAP", QString(), Legacy)

class LdapConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	static constexpr auto Group = "LDAP";

	explicit LdapConfiguration(Configuration::Object* object);
	~LdapConfiguration() override = default;

	FOREACH_LDAP_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
