#include <QJsonArray>

#include "AccessControlRule.h"

namespace {

namespace Keys {
const QString Name = QStringLiteral("Name");
const QString Description = QStringLiteral("Description");
const QString Action = QStringLiteral("Action");
const QString InvertConditions = QStringLiteral("InvertConditions");
const QString IgnoreConditions = QStringLiteral("IgnoreConditions");
const QString Parameters = QStringLiteral("Parameters");
const QString Condition = QStringLiteral("Condition");
const QString Enabled = QStringLiteral("Enabled");
const QString Subject = QStringLiteral("Subject");
const QString Argument = QStringLiteral("Argument");
}

}


AccessControlRule::AccessControlRule(const QJsonValue& json)
{
	if (json.isObject() == false)
	{
		return;
	}

	const auto object = json.toObject();

	m_name = object[Keys::Name].toString();
	m_description = object[Keys::Description].toString();
	// kept as stored, so that a rule written by a newer version survives editing unchanged
	m_action = Action(object[Keys::Action].toInt());
	m_invertConditions = object[Keys::InvertConditions].toBool();
	m_ignoreConditions = object[Keys::IgnoreConditions].toBool();

	const auto parameters = object[Keys::Parameters].toArray();
	for (const auto& parameter : parameters)
	{
		const auto parameterObject = parameter.toObject();
		auto& setting = m_conditions[Condition(parameterObject[Keys::Condition].toInt())];
		setting.enabled = parameterObject[Keys::Enabled].toBool();
		setting.subject = Subject(parameterObject[Keys::Subject].toInt());
		setting.argument = parameterObject[Keys::Argument].toString();
	}
}



QJsonObject AccessControlRule::toJson() const
{
	QJsonObject json;
	json[Keys::Name] = m_name;
	json[Keys::Description] = m_description;
	json[Keys::Action] = int(m_action);
	json[Keys::InvertConditions] = m_invertConditions;
	json[Keys::IgnoreConditions] = m_ignoreConditions;

	QJsonArray parameters;
	for (auto it = m_conditions.constBegin(), end = m_conditions.constEnd(); it != end; ++it)
	{
		if (it->enabled == false)
		{
			continue;
		}

		QJsonObject parameter;
		parameter[Keys::Condition] = int(it.key());
		parameter[Keys::Enabled] = true;
		parameter[Keys::Subject] = int(it->subject);
		parameter[Keys::Argument] = it->argument;
		parameters.append(parameter);
	}
	json[Keys::Parameters] = parameters;

	return json;
}
