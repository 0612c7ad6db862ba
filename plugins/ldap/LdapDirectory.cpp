#include <QDebug>

#include "HostAddress.h"
#include "LdapConfiguration.h"
#include "LdapDirectory.h"

namespace {

const QString AnyObject = QStringLiteral("(objectclass=*)");

QStringList withoutDuplicates(QStringList list)
{
	list.removeDuplicates();
	return list;
}

}


LdapDirectory::LdapDirectory(const LdapConfiguration& configuration, QObject* parent) :
	QObject(parent),
	m_configuration(configuration),
	m_client(configuration, QUrl(), this)
{
	m_defaultSearchScope = configuration.recursiveSearchOperations() ? LdapClient::Scope::Sub : LdapClient::Scope::One;

	m_userLoginNameAttribute = configuration.userLoginNameAttribute();
	m_groupMemberAttribute = configuration.groupMemberAttribute();
	m_computerDisplayNameAttribute = configuration.computerDisplayNameAttribute();
	m_computerHostNameAttribute = configuration.computerHostNameAttribute();
	m_computerMacAddressAttribute = configuration.computerMacAddressAttribute();
	m_locationNameAttribute = configuration.locationNameAttribute();

	m_usersFilter = configuration.usersFilter();
	m_userGroupsFilter = configuration.userGroupsFilter();
	m_computersFilter = configuration.computersFilter();
	m_computerGroupsFilter = configuration.computerGroupsFilter();
	m_computerContainersFilter = configuration.computerContainersFilter();

	m_computerLocationAttribute = configuration.computerLocationAttribute();
	m_identifyGroupMembersByNameAttribute = configuration.identifyGroupMembersByNameAttribute();
	m_computerLocationsByContainer = configuration.computerLocationsByContainer();
	m_computerLocationsByAttribute = configuration.computerLocationsByAttribute();
	m_computerHostNameAsFQDN = configuration.computerHostNameAsFQDN();
	m_queryUserGroupsFromUserAttribute = configuration.queryUserGroupsFromUserAttribute();
	m_userGroupsAttribute = configuration.userGroupsAttribute();
	m_mapContainerStructureToLocations = configuration.mapContainerStructureToLocations();

	// without a member attribute there is nothing to match, nested or not
	m_groupMemberFilterAttribute = m_groupMemberAttribute;
	if (configuration.queryNestedUserGroups() && m_groupMemberFilterAttribute.isEmpty() == false &&
		m_groupMemberFilterAttribute.contains(QLatin1Char(':')) == false)
	{
		m_groupMemberFilterAttribute.append(QLatin1String(NestedGroupsMatchingRule));
	}

	if (m_computerDisplayNameAttribute.isEmpty())
	{
		m_computerDisplayNameAttribute = LdapClient::CommonName;
	}
	if (m_locationNameAttribute.isEmpty())
	{
		m_locationNameAttribute = LdapClient::CommonName;
	}
}



QStringList LdapDirectory::users(const QString& filterValue)
{
	if (filterValue.isEmpty() == false && m_userLoginNameAttribute.isEmpty())
	{
		// a filter without the attribute part would list every user
		qWarning() << "no user login name attribute configured: no user can be found by the name" << filterValue;
		return {};
	}

	const auto dns = m_client.queryDistinguishedNames(userTreeDn(),
													  LdapClient::buildFilter(m_userLoginNameAttribute, filterValue, m_usersFilter, m_valueMatch),
													  m_defaultSearchScope);
	if (filterValue.isEmpty() == false && dns.size() > 1)
	{
		qWarning() << "several users match the name" << filterValue << dns;
	}
	return dns;
}



QStringList LdapDirectory::groups(const QString& filterValue)
{
	return m_client.queryDistinguishedNames(groupTreeDn(),
											LdapClient::buildFilter(LdapClient::CommonName, filterValue, {}, m_valueMatch),
											m_defaultSearchScope);
}



QStringList LdapDirectory::userGroups(const QString& filterValue)
{
	if (m_queryUserGroupsFromUserAttribute)
	{
		return withoutDuplicates(m_client.queryAttributeValues(
			userTreeDn(), m_userGroupsAttribute,
			LdapClient::buildFilter(m_userGroupsAttribute, filterValue, m_usersFilter), m_defaultSearchScope));
	}

	return m_client.queryDistinguishedNames(groupTreeDn(),
											LdapClient::buildFilter(LdapClient::CommonName, filterValue, m_userGroupsFilter),
											m_defaultSearchScope);
}



QStringList LdapDirectory::computersByDisplayName(const QString& filterValue)
{
	return m_client.queryDistinguishedNames(
		computerTreeDn(), LdapClient::buildFilter(m_computerDisplayNameAttribute, filterValue, m_computersFilter),
		computerSearchScope());
}



QStringList LdapDirectory::computersByHostName(const QString& filterValue)
{
	return m_client.queryDistinguishedNames(
		computerTreeDn(), LdapClient::buildFilter(m_computerHostNameAttribute, filterValue, m_computersFilter, m_valueMatch),
		computerSearchScope());
}



QStringList LdapDirectory::computerGroups(const QString& filterValue)
{
	return m_client.queryDistinguishedNames(
		computerGroupTreeDn(), LdapClient::buildFilter(m_locationNameAttribute, filterValue, m_computerGroupsFilter),
		m_defaultSearchScope);
}



QStringList LdapDirectory::groupMembers(const QString& groupDn)
{
	return m_client.queryAttributeValues(groupDn, m_groupMemberAttribute, AnyObject, LdapClient::Scope::Base);
}



QStringList LdapDirectory::groupsOfUser(const QString& userDn)
{
	if (m_queryUserGroupsFromUserAttribute)
	{
		// the attribute of this one user, not of every user below it
		return m_client.queryAttributeValues(userDn, m_userGroupsAttribute, m_usersFilter, LdapClient::Scope::Base);
	}

	const auto id = groupMemberUserIdentification(userDn);
	if (m_groupMemberFilterAttribute.isEmpty() || id.isEmpty())
	{
		return {};
	}

	return m_client.queryDistinguishedNames(
		groupTreeDn(), LdapClient::buildFilter(m_groupMemberFilterAttribute, id, m_userGroupsFilter),
		m_defaultSearchScope);
}



QStringList LdapDirectory::groupsOfComputer(const QString& computerDn)
{
	const auto id = groupMemberComputerIdentification(computerDn);
	if (m_groupMemberFilterAttribute.isEmpty() || id.isEmpty())
	{
		return {};
	}

	return m_client.queryDistinguishedNames(
		computerGroupTreeDn(), LdapClient::buildFilter(m_groupMemberFilterAttribute, id, m_computerGroupsFilter),
		m_defaultSearchScope);
}



QStringList LdapDirectory::locationsOfComputer(const QString& computerDn)
{
	if (m_computerLocationsByAttribute)
	{
		return m_client.queryAttributeValues(computerDn, m_computerLocationAttribute, AnyObject, LdapClient::Scope::Base);
	}

	if (m_computerLocationsByContainer)
	{
		return m_client.queryAttributeValues(LdapClient::parentDnOf(computerDn), m_locationNameAttribute, AnyObject,
											 LdapClient::Scope::Base);
	}

	const auto id = groupMemberComputerIdentification(computerDn);
	if (m_groupMemberFilterAttribute.isEmpty() || id.isEmpty())
	{
		return {};
	}

	return m_client.queryAttributeValues(
		computerGroupTreeDn(), m_locationNameAttribute,
		LdapClient::buildFilter(m_groupMemberFilterAttribute, id, m_computerGroupsFilter), m_defaultSearchScope);
}



QStringList LdapDirectory::computerLocations(const QString& filterValue)
{
	QStringList locations;

	if (m_computerLocationsByAttribute)
	{
		locations = m_client.queryAttributeValues(
			computerTreeDn(), m_computerLocationAttribute,
			LdapClient::buildFilter(m_computerLocationAttribute, filterValue, m_computersFilter, m_valueMatch), m_defaultSearchScope);
	}
	else if (m_computerLocationsByContainer)
	{
		locations = m_client.queryAttributeValues(
			computerTreeDn(), m_locationNameAttribute,
			LdapClient::buildFilter(m_locationNameAttribute, filterValue, m_computerContainersFilter, m_valueMatch),
			m_defaultSearchScope);
	}
	else
	{
		locations = m_client.queryAttributeValues(
			computerGroupTreeDn(), m_locationNameAttribute,
			LdapClient::buildFilter(m_locationNameAttribute, filterValue, m_computerGroupsFilter, m_valueMatch), m_defaultSearchScope);
	}

	locations.removeDuplicates();
	locations.sort(Qt::CaseSensitive);
	return locations;
}



QStringList LdapDirectory::computerLocationEntries(const QString& locationName)
{
	if (m_computerLocationsByAttribute)
	{
		return m_client.queryDistinguishedNames(
			computerTreeDn(), LdapClient::buildFilter(m_computerLocationAttribute, locationName, m_computersFilter),
			m_defaultSearchScope);
	}

	if (m_computerLocationsByContainer)
	{
		const auto containers = m_client.queryDistinguishedNames(
			computerTreeDn(), LdapClient::buildFilter(m_locationNameAttribute, locationName, m_computerContainersFilter),
			m_defaultSearchScope);

		QStringList computers;
		for (const auto& container : containers)
		{
			computers += m_client.queryDistinguishedNames(container, m_computersFilter, m_defaultSearchScope);
		}
		return computers;
	}

	const auto groups = computerGroups(locationName);
	if (groups.size() != 1)
	{
		qWarning() << "location" << locationName << "does not resolve to exactly one computer group:" << groups;
		if (groups.isEmpty())
		{
			return {};
		}
	}

	QStringList members;
	for (const auto& group : groups)
	{
		members += groupMembers(group);
	}

	if (m_computersFilter.isEmpty())
	{
		return members;
	}

	const auto computers = computersByHostName();
	const QSet<QString> filteredComputers(computers.begin(), computers.end());
	const QSet<QString> memberSet(members.begin(), members.end());
	return (memberSet & filteredComputers).values();
}



QString LdapDirectory::computerObjectFromHost(const QString& host)
{
	const auto hostName = hostToLdapFormat(host);
	if (hostName.isEmpty())
	{
		qWarning() << "could not resolve hostname, returning empty computer object";
		return {};
	}

	const auto computers = computersByHostName(hostName);
	if (computers.size() == 1)
	{
		return computers.first();
	}
	if (computers.size() > 1)
	{
		qWarning() << "more than one computer object found, returning empty computer object!";
	}
	return {};
}



QString LdapDirectory::userLoginName(const QString& userDn)
{
	return firstValue(userDn, m_userLoginNameAttribute);
}



QString LdapDirectory::computerDisplayName(const QString& computerDn)
{
	return firstValue(computerDn, m_computerDisplayNameAttribute);
}



QString LdapDirectory::computerHostName(const QString& computerDn)
{
	if (computerDn.isEmpty())
	{
		return {};
	}
	return firstValue(computerDn, m_computerHostNameAttribute);
}



QString LdapDirectory::computerMacAddress(const QString& computerDn)
{
	if (computerDn.isEmpty())
	{
		return {};
	}
	return firstValue(computerDn, m_computerMacAddressAttribute);
}



QString LdapDirectory::groupMemberUserIdentification(const QString& userDn)
{
	return m_identifyGroupMembersByNameAttribute ? userLoginName(userDn) : userDn;
}



QString LdapDirectory::groupMemberComputerIdentification(const QString& computerDn)
{
	return m_identifyGroupMembersByNameAttribute ? computerHostName(computerDn) : computerDn;
}



QString LdapDirectory::hostToLdapFormat(const QString& host)
{
	return HostAddress(host).convert(m_computerHostNameAsFQDN ? HostAddress::Type::FullyQualifiedDomainName
															  : HostAddress::Type::HostName);
}



const QString& LdapDirectory::userTreeDn()
{
	if (m_userTreeDn.isEmpty())
	{
		m_userTreeDn = LdapClient::subtreeDn(m_configuration.userTree(), m_client.baseDn());
	}
	return m_userTreeDn;
}



const QString& LdapDirectory::groupTreeDn()
{
	if (m_groupTreeDn.isEmpty())
	{
		m_groupTreeDn = LdapClient::subtreeDn(m_configuration.groupTree(), m_client.baseDn());
	}
	return m_groupTreeDn;
}



const QString& LdapDirectory::computerTreeDn()
{
	if (m_computerTreeDn.isEmpty())
	{
		m_computerTreeDn = LdapClient::subtreeDn(m_configuration.computerTree(), m_client.baseDn());
	}
	return m_computerTreeDn;
}



const QString& LdapDirectory::computerGroupTreeDn()
{
	if (m_computerGroupTreeDn.isEmpty())
	{
		const auto tree = m_configuration.computerGroupTree();
		m_computerGroupTreeDn = tree.isEmpty() ? groupTreeDn() : LdapClient::subtreeDn(tree, m_client.baseDn());
	}
	return m_computerGroupTreeDn;
}



LdapClient::Scope LdapDirectory::computerSearchScope() const
{
	return m_computerLocationsByContainer ? LdapClient::Scope::Sub : m_defaultSearchScope;
}



void LdapDirectory::disableAttributes()
{
	m_userLoginNameAttribute.clear();
	m_computerDisplayNameAttribute.clear();
	m_computerHostNameAttribute.clear();
	m_computerMacAddressAttribute.clear();
}



void LdapDirectory::allowWildcards()
{
	m_valueMatch = LdapClient::ValueMatch::Wildcards;
}



void LdapDirectory::disableFilters()
{
	m_usersFilter.clear();
	m_userGroupsFilter.clear();
	m_computersFilter.clear();
	m_computerGroupsFilter.clear();
	m_computerContainersFilter.clear();
}



QString LdapDirectory::firstValue(const QString& dn, const QString& attribute)
{
	return m_client.queryAttributeValues(dn, attribute, AnyObject, LdapClient::Scope::Base).value(0);
}
