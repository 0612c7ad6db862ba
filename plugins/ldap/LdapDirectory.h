// The directory queries: users, groups, computers and locations, from the configured trees, attributes and filters.
#pragma once

#include "LdapClient.h"

class LdapConfiguration;

class LdapDirectory : public QObject
{
	Q_OBJECT
public:
	// Active Directory's in-chain matching rule: membership filters then also find nested memberships.
	static constexpr auto NestedGroupsMatchingRule = ":1.2.840.113556.1.4.1941:";

	explicit LdapDirectory(const LdapConfiguration& configuration, QObject* parent = nullptr);
	~LdapDirectory() override = default;

	LdapClient& client()
	{
		return m_client;
	}

	QStringList users(const QString& filterValue = QString());
	QStringList groups(const QString& filterValue = QString());
	QStringList userGroups(const QString& filterValue = QString());
	QStringList computersByDisplayName(const QString& filterValue = QString());
	QStringList computersByHostName(const QString& filterValue = QString());
	QStringList computerGroups(const QString& filterValue = QString());

	QStringList groupMembers(const QString& groupDn);
	QStringList groupsOfUser(const QString& userDn);
	QStringList groupsOfComputer(const QString& computerDn);
	QStringList locationsOfComputer(const QString& computerDn);

	QStringList computerLocations(const QString& filterValue = QString());
	QStringList computerLocationEntries(const QString& locationName);
	QString computerObjectFromHost(const QString& host);

	QString userLoginName(const QString& userDn);
	QString computerDisplayName(const QString& computerDn);
	QString computerHostName(const QString& computerDn);
	QString computerMacAddress(const QString& computerDn);

	QString groupMemberUserIdentification(const QString& userDn);
	QString groupMemberComputerIdentification(const QString& computerDn);
	QString hostToLdapFormat(const QString& host);

	const QString& userTreeDn();
	const QString& groupTreeDn();
	const QString& computerTreeDn();
	const QString& computerGroupTreeDn();

	LdapClient::Scope computerSearchScope() const;

	const QString& groupMemberFilterAttribute() const
	{
		return m_groupMemberFilterAttribute;
	}

	bool mapContainerStructureToLocations() const
	{
		return m_mapContainerStructureToLocations;
	}

	bool computerLocationsByContainer() const
	{
		return m_computerLocationsByContainer;
	}

	const QString& computerDisplayNameAttribute() const
	{
		return m_computerDisplayNameAttribute;
	}

	const QString& computerHostNameAttribute() const
	{
		return m_computerHostNameAttribute;
	}

	const QString& computerMacAddressAttribute() const
	{
		return m_computerMacAddressAttribute;
	}

	const QString& locationNameAttribute() const
	{
		return m_locationNameAttribute;
	}

	const QString& computersFilter() const
	{
		return m_computersFilter;
	}

	const QString& computerContainersFilter() const
	{
		return m_computerContainersFilter;
	}

	void disableAttributes();
	void disableFilters();
	// for this object only: an asterisk in the name given to users(), groups(), computersByHostName() or
	// computerLocations() matches anything
	void allowWildcards();

private:
	QString firstValue(const QString& dn, const QString& attribute);

	const LdapConfiguration& m_configuration;
	LdapClient m_client;

	LdapClient::Scope m_defaultSearchScope{LdapClient::Scope::One};

	QString m_userTreeDn;
	QString m_groupTreeDn;
	QString m_computerTreeDn;
	QString m_computerGroupTreeDn;

	QString m_userLoginNameAttribute;
	QString m_groupMemberAttribute;
	QString m_groupMemberFilterAttribute;
	QString m_computerDisplayNameAttribute;
	QString m_computerHostNameAttribute;
	QString m_computerMacAddressAttribute;
	QString m_locationNameAttribute;

	QString m_usersFilter;
	QString m_userGroupsFilter;
	QString m_computersFilter;
	QString m_computerGroupsFilter;
	QString m_computerContainersFilter;

	QString m_computerLocationAttribute;
	bool m_identifyGroupMembersByNameAttribute{false};
	bool m_computerLocationsByContainer{false};
	bool m_computerLocationsByAttribute{false};
	bool m_computerHostNameAsFQDN{false};
	bool m_queryUserGroupsFromUserAttribute{false};
	QString m_userGroupsAttribute;
	bool m_mapContainerStructureToLocations{false};
	LdapClient::ValueMatch m_valueMatch{LdapClient::ValueMatch::Exact};

};
