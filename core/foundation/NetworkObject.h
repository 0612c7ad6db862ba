// One entry of a network object directory: the root, a location, a computer, a label or a group.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QUuid>
#include <QVariant>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT NetworkObject
{
	Q_GADGET
public:
	enum class Type {
		None,
		Root,
		Location,
		Host,
		Label,
		DesktopGroup
	};
	Q_ENUM(Type)

	enum class Attribute {
		None,
		Type,
		Name,
		HostAddress,
		MacAddress,
		DirectoryAddress,
		Uid,
		ParentUid
	};
	Q_ENUM(Attribute)

	using Uid = QUuid;
	using ModelId = quint64;

	static const QUuid networkObjectNamespace;

	NetworkObject(Type type = Type::None,
				  const QString& name = {},
				  const QString& hostAddress = {},
				  const QString& macAddress = {},
				  const QString& directoryAddress = {},
				  Uid uid = {},
				  Uid parentUid = {});
	explicit NetworkObject(const QJsonObject& json);
	NetworkObject(const NetworkObject& other) = default;

	// The populated flag belongs to the directory's stored copy and survives assignment.
	NetworkObject& operator=(const NetworkObject& other);

	bool operator==(const NetworkObject& other) const
	{
		return m_uid == other.m_uid;
	}

	bool exactMatch(const NetworkObject& other) const;

	Type type() const
	{
		return m_type;
	}

	const QString& name() const
	{
		return m_name;
	}

	const QString& hostAddress() const
	{
		return m_hostAddress;
	}

	const QString& macAddress() const
	{
		return m_macAddress;
	}

	const QString& directoryAddress() const
	{
		return m_directoryAddress;
	}

	const Uid& uid() const
	{
		return m_uid;
	}

	const Uid& parentUid() const
	{
		return m_parentUid;
	}

	bool isPopulated() const
	{
		return m_populated;
	}

	void setPopulated(bool populated = true)
	{
		m_populated = populated;
	}

	ModelId modelId() const;
	Uid calculateUid() const;

	QVariant attributeValue(Attribute attribute) const;
	bool isAttributeValueEqual(Attribute attribute, const QVariant& value, Qt::CaseSensitivity cs) const;

	QJsonObject toJson() const;

private:
	Type m_type;
	QString m_name;
	QString m_hostAddress;
	QString m_macAddress;
	QString m_directoryAddress;
	Uid m_uid;
	Uid m_parentUid;
	bool m_populated{false};

};

using NetworkObjectList = QList<NetworkObject>;
