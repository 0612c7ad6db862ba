#include <QDebug>
#include <QMetaEnum>

#include "LdapConfiguration.h"
#include "LdapNetworkObjectDirectory.h"

namespace {

// The result's attribute names are in the server's letter case, the configured ones may not be.
QString firstValue(const QMap<QString, QStringList>& attributes, const QString& name)
{
	if (name.isEmpty())
	{
		return {};
	}
	const auto exact = attributes.constFind(name);
	if (exact != attributes.constEnd())
	{
		return exact->value(0);
	}
	for (auto it = attributes.constBegin(), end = attributes.constEnd(); it != end; ++it)
	{
		if (it.key().compare(name, Qt::CaseInsensitive) == 0)
		{
			return it->value(0);
		}
	}
	return {};
}

QStringList valuesOf(const QMap<QString, QStringList>& attributes, const QString& name)
{
	for (auto it = attributes.constBegin(), end = attributes.constEnd(); it != end; ++it)
	{
		if (it.key().compare(name, Qt::CaseInsensitive) == 0)
		{
			return it.value();
		}
	}
	return {};
}

const char* attributeName(NetworkObject::Attribute attribute)
{
	const auto* key = QMetaEnum::fromType<NetworkObject::Attribute>().valueToKey(int(attribute));
	return key ? key : "(unknown)";
}

}


LdapNetworkObjectDirectory::LdapNetworkObjectDirectory(const LdapConfiguration& configuration, QObject* parent) :
	NetworkObjectDirectory(parent),
	m_directory(configuration)
{
}



NetworkObjectList LdapNetworkObjectDirectory::queryObjects(NetworkObject::Type type, NetworkObject::Attribute attribute,
														   const QVariant& value)
{
	switch (type)
	{
	case NetworkObject::Type::Location:
		return queryLocations(attribute, value);
	case NetworkObject::Type::Host:
		return queryHosts(attribute, value);
	default:
		break;
	}

	return {};
}



NetworkObjectList LdapNetworkObjectDirectory::queryParents(const NetworkObject& object)
{
	const auto byContainer = m_directory.computerLocationsByContainer();

	if (object.type() == NetworkObject::Type::Host && byContainer == false)
	{
		const auto names = m_directory.locationsOfComputer(object.directoryAddress());
		return {NetworkObject(NetworkObject::Type::Location, names.value(0))};
	}

	if ((object.type() == NetworkObject::Type::Host || object.type() == NetworkObject::Type::Location) && byContainer)
	{
		const auto parentDn = LdapClient::parentDnOf(object.directoryAddress());
		if (parentDn.isEmpty())
		{
			return {};
		}

		// named by its DN, so that it has the uid of the location made for this container in the tree
		const NetworkObject parent(NetworkObject::Type::Location, parentDn, {}, {}, parentDn);
		NetworkObjectList parents{parent};
		if (parentDn.compare(m_directory.computerTreeDn(), Qt::CaseInsensitive) != 0)
		{
			parents.append(queryParents(parent));
		}
		return parents;
	}

	return {};
}



void LdapNetworkObjectDirectory::update()
{
	const NetworkObject root(NetworkObject::Type::Root);
	updateObjects(root);
	setObjectPopulated(root);
}



void LdapNetworkObjectDirectory::fetchObjects(const NetworkObject& object)
{
	// a copy: the object may be an entry of the lists that the update changes
	const auto fetched = object;

	switch (fetched.type())
	{
	case NetworkObject::Type::Root:
		update();
		break;
	case NetworkObject::Type::Location:
		updateObjects(fetched);
		setObjectPopulated(fetched);
		break;
	default:
		setObjectPopulated(fetched);
		break;
	}
}



void LdapNetworkObjectDirectory::updateObjects(const NetworkObject& parent)
{
	if (m_directory.computerLocationsByContainer() && m_directory.mapContainerStructureToLocations())
	{
		updateLocations(parent);
		updateComputers(parent);
	}
	else if (parent.type() == NetworkObject::Type::Root)
	{
		updateFlatLocations(parent);
	}
	else
	{
		updateFlatLocation(parent);
	}
}



void LdapNetworkObjectDirectory::updateLocations(const NetworkObject& parent)
{
	const auto failedBefore = m_directory.client().failedQueryCount();
	const auto base = containerBase(parent);
	const auto& nameAttribute = m_directory.locationNameAttribute();
	const auto entries = m_directory.client().queryObjects(base, {nameAttribute}, m_directory.computerContainersFilter(),
															LdapClient::Scope::One);

	for (auto it = entries.constBegin(), end = entries.constEnd(); it != end; ++it)
	{
		const auto names = valuesOf(it.value(), nameAttribute);
		for (const auto& name : names)
		{
			addOrUpdateObject(NetworkObject(NetworkObject::Type::Location, name, {}, {}, it.key()), parent);
		}
	}

	if (answered(failedBefore) == false)
	{
		qWarning() << "the LDAP search for the containers below" << base << "failed: keeping the locations known before";
		return;
	}

	removeObjects(parent, [&entries](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Location && entries.contains(object.directoryAddress()) == false;
	});
}



void LdapNetworkObjectDirectory::updateComputers(const NetworkObject& parent)
{
	const auto failedBefore = m_directory.client().failedQueryCount();
	const auto base = containerBase(parent);
	const auto entries = m_directory.client().queryObjects(base, computerAttributes(m_directory),
															m_directory.computersFilter(), LdapClient::Scope::One);

	for (auto it = entries.constBegin(), end = entries.constEnd(); it != end; ++it)
	{
		addOrUpdateObject(computerFromEntry(m_directory, it.key(), it.value()), parent);
	}

	if (answered(failedBefore) == false)
	{
		qWarning() << "the LDAP search for the computers below" << base << "failed: keeping the computers known before";
		return;
	}

	removeObjects(parent, [&entries](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Host && entries.contains(object.directoryAddress()) == false;
	});
}



void LdapNetworkObjectDirectory::updateFlatLocations(const NetworkObject& root)
{
	const auto failedBefore = m_directory.client().failedQueryCount();
	const auto names = m_directory.computerLocations();

	for (const auto& name : names)
	{
		addOrUpdateObject(NetworkObject(NetworkObject::Type::Location, name), root);
	}

	// a failed search looks like an empty answer: it must not empty the tree
	if (answered(failedBefore) == false)
	{
		qWarning() << "the LDAP search for the locations failed: keeping the locations known before";
		return;
	}

	removeObjects(root, [&names](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Location && names.contains(object.name()) == false;
	});
}



void LdapNetworkObjectDirectory::updateFlatLocation(const NetworkObject& location)
{
	const auto failedBefore = m_directory.client().failedQueryCount();
	const auto computerDns = m_directory.computerLocationEntries(location.name());
	const auto listAnswered = answered(failedBefore);

	for (const auto& computerDn : computerDns)
	{
		// a computer whose own search fails stays as it was: its DN is listed, so it is not removed either
		const auto computer = computerToObject(m_directory, computerDn);
		if (computer.type() == NetworkObject::Type::Host)
		{
			addOrUpdateObject(computer, location);
		}
	}

	if (listAnswered == false)
	{
		qWarning() << "the LDAP search for the computers of" << location.name()
				   << "failed: keeping the computers known before";
		return;
	}

	removeObjects(location, [&computerDns](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Host && computerDns.contains(object.directoryAddress()) == false;
	});
}



NetworkObjectList LdapNetworkObjectDirectory::queryLocations(NetworkObject::Attribute attribute, const QVariant& value)
{
	QString filterValue;

	switch (attribute)
	{
	case NetworkObject::Attribute::None:
		break;
	case NetworkObject::Attribute::Name:
		filterValue = value.toString();
		break;
	default:
		qCritical() << "Can't query locations by attribute" << attributeName(attribute);
		return {};
	}

	NetworkObjectList locations;
	const auto names = m_directory.computerLocations(filterValue);
	for (const auto& name : names)
	{
		locations.append(NetworkObject(NetworkObject::Type::Location, name));
	}
	return locations;
}



NetworkObjectList LdapNetworkObjectDirectory::queryHosts(NetworkObject::Attribute attribute, const QVariant& value)
{
	QStringList computerDns;

	switch (attribute)
	{
	case NetworkObject::Attribute::None:
		computerDns = m_directory.computersByHostName();
		break;
	case NetworkObject::Attribute::Name:
		computerDns = m_directory.computersByDisplayName(value.toString());
		break;
	case NetworkObject::Attribute::HostAddress:
	{
		const auto hostName = m_directory.hostToLdapFormat(value.toString());
		if (hostName.isEmpty())
		{
			return {};
		}
		computerDns = m_directory.computersByHostName(hostName);
		break;
	}
	default:
		qCritical() << "Can't query hosts by attribute" << attributeName(attribute);
		return {};
	}

	NetworkObjectList computers;
	for (const auto& computerDn : std::as_const(computerDns))
	{
		const auto computer = computerToObject(m_directory, computerDn);
		if (computer.type() != NetworkObject::Type::None)
		{
			computers.append(computer);
		}
	}
	return computers;
}



QString LdapNetworkObjectDirectory::containerBase(const NetworkObject& parent)
{
	return parent.type() == NetworkObject::Type::Root ? m_directory.computerTreeDn() : parent.directoryAddress();
}



bool LdapNetworkObjectDirectory::answered(quint64 failedQueriesBefore)
{
	return m_directory.client().failedQueryCount() == failedQueriesBefore;
}



QStringList LdapNetworkObjectDirectory::computerAttributes(const LdapDirectory& directory)
{
	const auto& hostNameAttribute = directory.computerHostNameAttribute();
	QStringList attributes{directory.computerDisplayNameAttribute(),
						   hostNameAttribute.isEmpty() ? LdapClient::CommonName : hostNameAttribute};
	if (directory.computerMacAddressAttribute().isEmpty() == false)
	{
		attributes.append(directory.computerMacAddressAttribute());
	}
	attributes.removeDuplicates();
	return attributes;
}



NetworkObject LdapNetworkObjectDirectory::computerToObject(LdapDirectory& directory, const QString& computerDn)
{
	const auto entries = directory.client().queryObjects(computerDn, computerAttributes(directory),
														 directory.computersFilter(), LdapClient::Scope::Base);
	if (entries.isEmpty())
	{
		return NetworkObject(NetworkObject::Type::None);
	}

	return computerFromEntry(directory, entries.firstKey(), entries.first());
}



NetworkObject LdapNetworkObjectDirectory::computerFromEntry(const LdapDirectory& directory, const QString& computerDn,
															const QMap<QString, QStringList>& attributes)
{
	const auto& hostNameAttribute = directory.computerHostNameAttribute();
	return NetworkObject(NetworkObject::Type::Host, firstValue(attributes, directory.computerDisplayNameAttribute()),
						 firstValue(attributes, hostNameAttribute.isEmpty() ? LdapClient::CommonName : hostNameAttribute),
						 firstValue(attributes, directory.computerMacAddressAttribute()), computerDn);
}
