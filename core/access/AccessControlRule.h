// One access-control rule: its conditions, how they are combined, and the action it decides on.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSharedPointer>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT AccessControlRule
{
	Q_GADGET
public:
	using Pointer = QSharedPointer<AccessControlRule>;

	// the values are stored in the configuration and must never change
	enum class Action : qint32 {
		None,
		Allow,
		Deny,
		AskForPermission
	};
	Q_ENUM(Action)

	enum class Subject : qint32 {
		None,
		AccessingUser,
		AccessingComputer,
		LocalUser,
		LocalComputer
	};
	Q_ENUM(Subject)

	enum class Condition : qint32 {
		None,
		MemberOfUserGroup,
		GroupsInCommon,
		LocatedAt,
		SameLocation,
		AccessFromLocalHost,
		AccessFromLocalUser,
		AccessFromAlreadyConnectedUser,
		NoUserLoggedOn,
		NoUserLoggedInRemotely,
		AccessedUserLoggedInLocally,
		UserSession,
		AuthenticationMethod,
		ComputerAlreadyBeingAccessed
	};
	Q_ENUM(Condition)

	struct ConditionSetting
	{
		bool enabled{false};
		Subject subject{Subject::None};
		QString argument;
	};

	using ConditionMap = QMap<Condition, ConditionSetting>;

	AccessControlRule() = default;
	explicit AccessControlRule(const QJsonValue& json);
	AccessControlRule(const AccessControlRule& other) = default;
	AccessControlRule& operator=(const AccessControlRule& other) = default;

	QJsonObject toJson() const;

	const QString& name() const
	{
		return m_name;
	}

	void setName(const QString& name)
	{
		m_name = name;
	}

	const QString& description() const
	{
		return m_description;
	}

	void setDescription(const QString& description)
	{
		m_description = description;
	}

	Action action() const
	{
		return m_action;
	}

	void setAction(Action action)
	{
		m_action = action;
	}

	const ConditionMap& conditions() const
	{
		return m_conditions;
	}

	bool areConditionsInverted() const
	{
		return m_invertConditions;
	}

	void setConditionsInverted(bool inverted)
	{
		m_invertConditions = inverted;
	}

	bool areConditionsIgnored() const
	{
		return m_ignoreConditions;
	}

	void setConditionsIgnored(bool ignored)
	{
		m_ignoreConditions = ignored;
	}

	bool conditionEnabled(Condition condition) const
	{
		return m_conditions.value(condition).enabled;
	}

	void setConditionEnabled(Condition condition, bool enabled)
	{
		m_conditions[condition].enabled = enabled;
	}

	Subject conditionSubject(Condition condition) const
	{
		return m_conditions.value(condition).subject;
	}

	void setConditionSubject(Condition condition, Subject subject)
	{
		m_conditions[condition].subject = subject;
	}

	QString conditionArgument(Condition condition) const
	{
		return m_conditions.value(condition).argument;
	}

	void setConditionArgument(Condition condition, const QString& argument)
	{
		m_conditions[condition].argument = argument;
	}

private:
	QString m_name;
	QString m_description;
	Action m_action{Action::None};
	ConditionMap m_conditions;
	bool m_invertConditions{false};
	bool m_ignoreConditions{false};

};
