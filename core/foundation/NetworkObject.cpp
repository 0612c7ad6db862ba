#include <QtEndian>

#include "HostAddress.h"
#include "NetworkObject.h"

const QUuid NetworkObject::networkObjectNamespace(QStringLiteral("8a6c479e-243e-4ccb-8e5a-0ddf5cf3c7d0"));

namespace Keys {
static const auto Type = QStringLiteral("Type");
static const auto Uid = QStringLiteral("Uid");
static const auto Name = QStringLiteral("Name");
static const auto HostAddress = QStringLiteral("HostAddress");
static const auto MacAddress = QStringLiteral("MacAddress");
static const auto DirectoryAddress = QStringLiteral("DirectoryAddress");
static const auto ParentUid = QStringLiteral("ParentUid");
}


NetworkObject::NetworkObject(Type type, const QString& name, const QString& hostAddress,
							 const QString& macAddress, const QString& directoryAddress,
							 Uid uid, Uid parentUid) :
	m_type(type),
	m_name(name),
	m_hostAddress(hostAddress),
	m_macAddress(macAddress),
	m_directoryAddress(directoryAddress),
	m_uid(uid),
	m_parentUid(parentUid)
{
	if (m_uid.isNull())
	{
		m_uid = calculateUid();
	}
}



NetworkObject::NetworkObject(const QJsonObject& json) :
	m_type(Type(json.value(Keys::Type).toInt())),
	m_name(json.value(Keys::Name).toString()),
	m_hostAddress(json.value(Keys::HostAddress).toString()),
	m_macAddress(json.value(Keys::MacAddress).toString()),
	m_directoryAddress(json.value(Keys::DirectoryAddress).toString()),
	m_uid(QUuid::fromString(json.value(Keys::Uid).toString())),
	m_parentUid(QUuid::fromString(json.value(Keys::ParentUid).toString()))
{
}



NetworkObject& NetworkObject::operator=(const NetworkObject& other)
{
	if (this != &other)
	{
		m_type = other.m_type;
		m_name = other.m_name;
		m_hostAddress = other.m_hostAddress;
		m_macAddress = other.m_macAddress;
		m_directoryAddress = other.m_directoryAddress;
		m_uid = other.m_uid;
		m_parentUid = other.m_parentUid;
	}
	return *this;
}



bool NetworkObject::exactMatch(const NetworkObject& other) const
{
	return m_uid == other.m_uid &&
		   m_type == other.m_type &&
		   m_name == other.m_name &&
		   m_hostAddress == other.m_hostAddress &&
		   m_macAddress == other.m_macAddress &&
		   m_directoryAddress == other.m_directoryAddress &&
		   m_parentUid == other.m_parentUid;
}



NetworkObject::ModelId NetworkObject::modelId() const
{
	if (m_type == Type::Root)
	{
		return 0;
	}

	// unsigned arithmetic: the sum wraps beyond 64 bits by design
	return ModelId(m_uid.data1) +
		   (ModelId(m_uid.data2) << 32) +
		   (ModelId(m_uid.data3) << 48) +
		   qFromLittleEndian<quint64>(m_uid.data4);
}



NetworkObject::Uid NetworkObject::calculateUid() const
{
	if (m_directoryAddress.isEmpty() == false)
	{
		return QUuid::createUuidV5(networkObjectNamespace, m_directoryAddress.toUtf8());
	}

	if (m_type == Type::Root)
	{
		return QUuid::createUuidV5(networkObjectNamespace, QByteArrayLiteral("Root"));
	}

	return QUuid::createUuidV5(networkObjectNamespace,
							   (m_name + m_hostAddress + m_macAddress + m_parentUid.toString()).toUtf8());
}



QVariant NetworkObject::attributeValue(Attribute attribute) const
{
	switch (attribute)
	{
	case Attribute::Type: return QVariant::fromValue(m_type);
	case Attribute::Name: return m_name;
	case Attribute::HostAddress: return m_hostAddress;
	case Attribute::MacAddress: return m_macAddress;
	case Attribute::DirectoryAddress: return m_directoryAddress;
	case Attribute::Uid: return m_uid;
	case Attribute::ParentUid: return m_parentUid;
	case Attribute::None: break;
	}

	return {};
}



bool NetworkObject::isAttributeValueEqual(Attribute attribute, const QVariant& value, Qt::CaseSensitivity cs) const
{
	const auto ownValue = attributeValue(attribute);

	if (ownValue.userType() == QMetaType::QString && value.userType() == QMetaType::QString)
	{
		if (attribute == Attribute::HostAddress)
		{
			const HostAddress ownAddress(ownValue.toString());
			const HostAddress givenAddress(value.toString());
			return ownAddress.address().compare(givenAddress.convert(ownAddress.type()), cs) == 0;
		}

		return ownValue.toString().compare(value.toString(), cs) == 0;
	}

	return ownValue == value;
}



QJsonObject NetworkObject::toJson() const
{
	QJsonObject json;
	json[Keys::Type] = int(m_type);
	json[Keys::Uid] = m_uid.toString();
	json[Keys::Name] = m_name;

	if (m_hostAddress.isEmpty() == false)
	{
		json[Keys::HostAddress] = m_hostAddress;
	}
	if (m_macAddress.isEmpty() == false)
	{
		json[Keys::MacAddress] = m_macAddress;
	}
	if (m_directoryAddress.isEmpty() == false)
	{
		json[Keys::DirectoryAddress] = m_directoryAddress;
	}
	if (m_parentUid.isNull() == false)
	{
		json[Keys::ParentUid] = m_parentUid.toString();
	}

	return json;
}
