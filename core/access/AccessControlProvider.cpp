#include <QJsonArray>
#include <QJsonValue>
#include <QMetaEnum>
#include <QRegularExpression>

#include "AccessControlProvider.h"
#include "FeatureMessage.h"
#include "HostAddress.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"
#include "VncServerProtocol.h"

const Feature::Uid& AccessControlProvider::AccessControlFeatureUid = VncServerProtocol::AccessControlFeatureUid;


namespace {

const auto DeniedMessage = QStringLiteral("configured access control method did not succeed, denying access.");

QString actionName(AccessControlRule::Action action)
{
	return QString::fromLatin1(QMetaEnum::fromType<AccessControlRule::Action>().valueToKey(int(action)));
}

}


AccessControlProvider::AccessControlProvider(QObject* parent) :
	AccessControlProvider(TalvoCore::userGroupsBackendManager().configuredBackend(),
						  TalvoCore::networkObjectDirectoryManager().configuredDirectory(),
						  parent)
{
}



AccessControlProvider::AccessControlProvider(UserGroupsBackendInterface* userGroupsBackend,
											 NetworkObjectDirectory* networkObjectDirectory, QObject* parent) :
	QObject(parent),
	m_accessControlFeature(QLatin1String(staticMetaObject.className()), Feature::Flag::Meta | Feature::Flag::Builtin,
						   AccessControlFeatureUid, Feature::Uid(), {}, {}, {}),
	m_features({m_accessControlFeature}),
	m_userGroupsBackend(userGroupsBackend),
	m_networkObjectDirectory(networkObjectDirectory),
	m_useDomainUserGroups(TalvoCore::config().useDomainUserGroups())
{
	m_authorizedUserGroups = TalvoCore::config().authorizedUserGroups();
	loadRules();
}



bool AccessControlProvider::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
										   const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(featureUid)
	Q_UNUSED(operation)
	Q_UNUSED(arguments)
	Q_UNUSED(computerControlInterfaces)

	return false;
}



bool AccessControlProvider::handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
												 const FeatureMessage& message)
{
	if (message.featureUid() != m_accessControlFeature.uid() || computerControlInterface.isNull())
	{
		return false;
	}

	computerControlInterface->setAccessControlFailed(message.argument(Argument::Details).toString());
	return true;
}



AccessControlProvider::CheckResult AccessControlProvider::checkAccess(const QString& accessingUser,
																	  const QString& accessingComputer,
																	  const QStringList& connectedUsers)
{
	if (TalvoCore::config().isAccessRestrictedToUserGroups())
	{
		if (processAuthorizedGroups(accessingUser))
		{
			return {Verdict::Admitted, VerdictReason::InsideAllowedGroups, {}};
		}

		if (TalvoCore::isDebugging())
		{
			qDebug() << DeniedMessage;
		}
		return {Verdict::Refused, VerdictReason::OutsideAllowedGroups, {}};
	}

	if (TalvoCore::config().isAccessControlRulesProcessingEnabled())
	{
		const auto rule = processAccessControlRules(accessingUser, accessingComputer,
													TalvoCore::platform().users().loggedOnUser(
														PlatformUserFunctions::UserProperty::LoginName),
													HostAddress::localFQDN(), connectedUsers);
		if (rule.isNull())
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << DeniedMessage;
			}
			return {Verdict::Refused, VerdictReason::NoRuleApplied, {}};
		}

		switch (rule->action())
		{
		case AccessControlRule::Action::Allow:
			return {Verdict::Admitted, VerdictReason::RuleApplied, rule};
		case AccessControlRule::Action::AskForPermission:
			return {Verdict::AskUser, VerdictReason::NoReason, {}};
		default:
			break;
		}

		if (TalvoCore::isDebugging())
		{
			qDebug() << DeniedMessage;
		}
		return {Verdict::Refused, VerdictReason::RuleApplied, rule};
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "no access control method configured, allowing access.";
	}

	return {Verdict::Admitted, VerdictReason::NoReason, {}};
}



bool AccessControlProvider::processAuthorizedGroups(const QString& accessingUser)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "processing for user" << accessingUser;
	}

	const auto groups = groupsOfUser(accessingUser);

	if (TalvoCore::isDebugging())
	{
		qDebug() << groups << m_authorizedUserGroups;
	}

	for (const auto& group : groups)
	{
		if (m_authorizedUserGroups.contains(group))
		{
			return true;
		}
	}

	return false;
}



AccessControlRule::Pointer AccessControlProvider::processAccessControlRules(const QString& accessingUser,
																		   const QString& accessingComputer,
																		   const QString& localUser,
																		   const QString& localComputer,
																		   const QStringList& connectedUsers)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "processing rules for" << accessingUser << accessingComputer << localUser << localComputer
				 << connectedUsers;
	}

	// a rule list that could not be read may have lost a denying rule: no rule applies then
	if (m_rulesValid == false)
	{
		qWarning() << "the access control rules could not be read, denying access";
		return {};
	}

	for (const auto& rule : std::as_const(m_rules))
	{
		if (rule->action() == AccessControlRule::Action::None)
		{
			continue;
		}

		if (rule->areConditionsIgnored() ||
			matchConditions(*rule, accessingUser, accessingComputer, localUser, localComputer, connectedUsers))
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "rule" << rule->name() << "matched with action" << actionName(rule->action());
			}
			return rule;
		}
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "no matching rule, denying access";
	}

	return {};
}



bool AccessControlProvider::isAccessToLocalComputerDenied()
{
	if (TalvoCore::config().isAccessControlRulesProcessingEnabled() == false)
	{
		return false;
	}

	if (m_rulesValid == false)
	{
		qWarning() << "the access control rules could not be read, denying access to the local computer";
		return true;
	}

	const auto localUser = TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
	const auto localComputer = HostAddress::localFQDN();

	for (const auto& rule : std::as_const(m_rules))
	{
		if (matchConditions(*rule, {}, {}, localUser, localComputer, {}))
		{
			switch (rule->action())
			{
			case AccessControlRule::Action::Deny:
				return true;
			case AccessControlRule::Action::Allow:
			case AccessControlRule::Action::AskForPermission:
				return false;
			default:
				break;
			}
		}
	}

	return false;
}



bool AccessControlProvider::matchConditions(const AccessControlRule& rule,
											const QString& accessingUser, const QString& accessingComputer,
											const QString& localUser, const QString& localComputer,
											const QStringList& connectedUsers)
{
	using Condition = AccessControlRule::Condition;

	const auto expected = rule.areConditionsInverted() == false;

	if (TalvoCore::isDebugging())
	{
		qDebug() << rule.toJson() << (expected ? "true" : "false");
	}

	auto anyConditionEnabled = false;

	if (rule.conditionEnabled(Condition::MemberOfUserGroup))
	{
		anyConditionEnabled = true;
		const auto user = lookupSubject(rule.conditionSubject(Condition::MemberOfUserGroup),
										accessingUser, {}, localUser, {});
		const auto group = rule.conditionArgument(Condition::MemberOfUserGroup);
		if (user.isEmpty() || group.isEmpty() || isMemberOfUserGroup(user, group) != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::GroupsInCommon))
	{
		anyConditionEnabled = true;
		if (accessingUser.isEmpty() || localUser.isEmpty() ||
			haveGroupsInCommon(accessingUser, localUser) != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::LocatedAt))
	{
		anyConditionEnabled = true;
		const auto computer = lookupSubject(rule.conditionSubject(Condition::LocatedAt),
											{}, accessingComputer, {}, localComputer);
		const auto location = rule.conditionArgument(Condition::LocatedAt);
		if (computer.isEmpty() || location.isEmpty() || isLocatedAt(computer, location) != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::SameLocation))
	{
		anyConditionEnabled = true;
		if (accessingComputer.isEmpty() || localComputer.isEmpty() ||
			haveSameLocations(accessingComputer, localComputer) != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::AccessFromLocalHost))
	{
		anyConditionEnabled = true;
		if (isLocalHost(accessingComputer) != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::AccessFromLocalUser))
	{
		anyConditionEnabled = true;
		if ((accessingUser.isEmpty() == false && accessingUser == localUser) != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::AccessFromAlreadyConnectedUser))
	{
		anyConditionEnabled = true;
		// consoles without a user name are no user, so an empty name is never one already connected
		const auto alreadyConnected = accessingUser.isEmpty() == false && connectedUsers.contains(accessingUser);
		if (alreadyConnected != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::NoUserLoggedOn))
	{
		anyConditionEnabled = true;
		if (isNoUserLoggedOn() != expected)
		{
			return false;
		}
	}

	if (rule.conditionEnabled(Condition::ComputerAlreadyBeingAccessed))
	{
		anyConditionEnabled = true;
		if ((connectedUsers.isEmpty() == false) != expected)
		{
			return false;
		}
	}

	return anyConditionEnabled;
}



QString AccessControlProvider::lookupSubject(AccessControlRule::Subject subject,
											 const QString& accessingUser, const QString& accessingComputer,
											 const QString& localUser, const QString& localComputer)
{
	switch (subject)
	{
	case AccessControlRule::Subject::AccessingUser: return accessingUser;
	case AccessControlRule::Subject::AccessingComputer: return accessingComputer;
	case AccessControlRule::Subject::LocalUser: return localUser;
	case AccessControlRule::Subject::LocalComputer: return localComputer;
	default: break;
	}

	return {};
}



bool AccessControlProvider::isLocalHost(const QString& address) const
{
	return HostAddress(address).isLocalHost();
}



bool AccessControlProvider::isLocalUser(const QString& accessingUser, const QString& localUser) const
{
	return accessingUser.isEmpty() == false && localUser.isEmpty() == false && accessingUser == localUser;
}



bool AccessControlProvider::isNoUserLoggedOn() const
{
	return TalvoCore::platform().users().anyUserLoggedOn() == false;
}



bool AccessControlProvider::isMemberOfUserGroup(const QString& user, const QString& groupPattern)
{
	return matchList(groupsOfUser(user), groupPattern);
}



bool AccessControlProvider::haveGroupsInCommon(const QString& userOne, const QString& userTwo)
{
	const auto groupsOne = groupsOfUser(userOne);
	const auto groupsTwo = groupsOfUser(userTwo);

	for (const auto& group : groupsOne)
	{
		if (groupsTwo.contains(group))
		{
			return true;
		}
	}

	return false;
}



QStringList AccessControlProvider::locationsOfComputer(const QString& computer)
{
	const auto fqdn = HostAddress(computer).convert(HostAddress::Type::FullyQualifiedDomainName);

	if (TalvoCore::isDebugging())
	{
		qDebug() << "Searching for locations of computer" << computer << "via FQDN" << fqdn;
	}

	if (fqdn.isEmpty())
	{
		qWarning() << "Empty FQDN - returning empty location list";
		return {};
	}

	if (m_networkObjectDirectory == nullptr)
	{
		qWarning() << "no network object directory configured - returning empty location list";
		return {};
	}

	const auto computers = m_networkObjectDirectory->queryObjects(NetworkObject::Type::Host,
																  NetworkObject::Attribute::HostAddress, fqdn);
	if (computers.isEmpty())
	{
		qWarning() << "Could not query any network objects for host" << fqdn;
		return {};
	}

	QStringList locations;
	for (const auto& object : computers)
	{
		locations.append(objectNames(m_networkObjectDirectory->queryParents(object)));
	}

	locations.sort();

	if (TalvoCore::isDebugging())
	{
		qDebug() << "Found locations:" << locations;
	}

	return locations;
}



bool AccessControlProvider::isLocatedAt(const QString& computer, const QString& locationPattern)
{
	return matchList(locationsOfComputer(computer), locationPattern);
}



bool AccessControlProvider::haveSameLocations(const QString& computerOne, const QString& computerTwo)
{
	const auto locationsOne = locationsOfComputer(computerOne);
	return locationsOne.isEmpty() == false && locationsOne == locationsOfComputer(computerTwo);
}



QStringList AccessControlProvider::userGroups()
{
	if (m_userGroupsBackend == nullptr)
	{
		qWarning() << "no user groups backend available";
		return {};
	}

	auto groups = m_userGroupsBackend->userGroups(m_useDomainUserGroups);
	groups.sort();
	return groups;
}



QStringList AccessControlProvider::locations()
{
	if (m_networkObjectDirectory == nullptr)
	{
		qWarning() << "no network object directory configured";
		return {};
	}

	auto names = objectNames(m_networkObjectDirectory->queryObjects(NetworkObject::Type::Location,
																	NetworkObject::Attribute::None, {}));
	names.sort();
	return names;
}



bool AccessControlProvider::matchList(const QStringList& list, const QString& pattern)
{
	if (pattern.size() > 2 && pattern.startsWith(QLatin1Char('/')) && pattern.endsWith(QLatin1Char('/')))
	{
		const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern.mid(1, pattern.size() - 2)));
		if (expression.isValid() == false)
		{
			qWarning() << "invalid regular expression" << pattern;
			return false;
		}

		for (const auto& entry : list)
		{
			if (expression.match(entry).hasMatch())
			{
				return true;
			}
		}
		return false;
	}

	if (pattern.endsWith(QLatin1Char('*')))
	{
		const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern));
		if (expression.isValid())
		{
			for (const auto& entry : list)
			{
				if (expression.match(entry).hasMatch())
				{
					return true;
				}
			}
			return false;
		}
	}

	return list.contains(pattern);
}



QStringList AccessControlProvider::objectNames(const NetworkObjectList& objects)
{
	QStringList names;
	names.reserve(objects.size());

	for (const auto& object : objects)
	{
		names.append(object.name());
	}

	return names;
}



QStringList AccessControlProvider::groupsOfUser(const QString& user)
{
	if (m_userGroupsBackend == nullptr)
	{
		qWarning() << "no user groups backend available, user" << user << "is in no group";
		return {};
	}

	return m_userGroupsBackend->groupsOfUser(user, m_useDomainUserGroups);
}



void AccessControlProvider::loadRules()
{
	const auto storedRules = TalvoCore::config().value(QStringLiteral("AccessControlRules"),
													   QStringLiteral("AccessControl"));
	if (storedRules.isNull())
	{
		return;
	}

	const auto rules = QJsonValue::fromVariant(storedRules);
	if (rules.isArray() == false)
	{
		qCritical() << "the stored access control rules are not a list:" << storedRules;
		m_rulesValid = false;
		return;
	}

	const auto array = rules.toArray();
	for (const auto& rule : array)
	{
		if (rule.isObject() == false)
		{
			qCritical() << "damaged access control rule" << rule << "- ignoring all rules";
			m_rules.clear();
			m_rulesValid = false;
			return;
		}

		m_rules.append(AccessControlRule::Pointer::create(rule));
	}
}
