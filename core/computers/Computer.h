// One computer of a directory: name, host address, MAC address and location.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QUuid>

#include "RemoteSettingTypes.h"
#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT Computer
{
public:
	using NameSource = RemoteSettingTypes::NameSource;

	explicit Computer(QUuid networkObjectUid = {},
					  const QString& name = {},
					  const QString& hostAddress = {},
					  const QString& macAddress = {},
					  const QString& location = {});

	QUuid networkObjectUid() const
	{
		return m_networkObjectUid;
	}

	const QString& name() const
	{
		return m_name;
	}

	// Host name or address, possibly with a ":port" suffix.
	const QString& hostAddress() const
	{
		return m_hostAddress;
	}

	// Null unless the host address text is a literal address.
	const QHostAddress& parsedHostAddress() const
	{
		return m_parsedHostAddress;
	}

	const QString& macAddress() const
	{
		return m_macAddress;
	}

	const QString& location() const
	{
		return m_location;
	}

private:
	QUuid m_networkObjectUid;
	QString m_name;
	QString m_hostAddress;
	QHostAddress m_parsedHostAddress;
	QString m_macAddress;
	QString m_location;

};
