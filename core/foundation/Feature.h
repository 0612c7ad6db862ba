// Description of one feature: identity, flags and the texts and icon a console shows.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QUuid>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT Feature
{
	Q_GADGET
public:
	using Uid = QUuid;

	enum class Flag {
		None = 0x0000,
		Mode = 0x0001,
		Action = 0x0002,
		Session = 0x0004,
		Meta = 0x0008,
		Option = 0x0010,
		Checked = 0x0020,
		Master = 0x0100,
		Service = 0x0200,
		Worker = 0x0400,
		Builtin = 0x1000
	};
	Q_DECLARE_FLAGS(Flags, Flag)
	Q_FLAG(Flags)

	Feature() = default;

	Feature(const QString& name, Flags flags, Uid uid, Uid parentUid,
			const QString& displayName, const QString& displayNameActive,
			const QString& description, const QString& iconUrl = {},
			const QKeySequence& shortcut = {}) :
		m_name(name),
		m_flags(flags),
		m_uid(uid),
		m_parentUid(parentUid),
		m_displayName(displayName),
		m_displayNameActive(displayNameActive),
		m_description(description),
		m_iconUrl(iconUrl),
		m_shortcut(shortcut)
	{
	}

	bool operator==(const Feature& other) const
	{
		return m_uid == other.m_uid;
	}

	bool isValid() const
	{
		return m_uid.isNull() == false;
	}

	const QString& name() const
	{
		return m_name;
	}

	Flags flags() const
	{
		return m_flags;
	}

	bool testFlag(Flag flag) const
	{
		return m_flags.testFlag(flag);
	}

	const Uid& uid() const
	{
		return m_uid;
	}

	const Uid& parentUid() const
	{
		return m_parentUid;
	}

	const QString& displayName() const
	{
		return m_displayName;
	}

	const QString& displayNameActive() const
	{
		return m_displayNameActive;
	}

	const QString& description() const
	{
		return m_description;
	}

	const QString& iconUrl() const
	{
		return m_iconUrl;
	}

	const QKeySequence& shortcut() const
	{
		return m_shortcut;
	}

private:
	QString m_name;
	Flags m_flags{Flag::None};
	Uid m_uid;
	Uid m_parentUid;
	QString m_displayName;
	QString m_displayNameActive;
	QString m_description;
	QString m_iconUrl;
	QKeySequence m_shortcut;

};

Q_DECLARE_OPERATORS_FOR_FLAGS(Feature::Flags)

using FeatureList = QList<Feature>;
using FeatureUidList = QList<Feature::Uid>;
