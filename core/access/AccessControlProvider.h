// Access decisions for consoles, and the feature that carries a denial to the console.
#pragma once

#include <QObject>

#include "AccessControlRule.h"
#include "FeatureProviderInterface.h"
#include "NetworkObject.h"
#include "PluginInterface.h"

class NetworkObjectDirectory;
class UserGroupsBackendInterface;

class TALVO_CORE_EXPORT AccessControlProvider : public QObject, public FeatureProviderInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(FeatureProviderInterface PluginInterface)
public:
	// the feature of the details message that the server protocol sends to a refused console
	static const Feature::Uid& AccessControlFeatureUid;

	// the arguments of that message
	enum class Argument {
		Details
	};

	enum class Verdict : qint32 {
		Refused,
		Admitted,
		AskUser
	};
	Q_ENUM(Verdict)

	enum class VerdictReason : qint32 {
		NoReason = 0,
		NoRuleApplied = 1,
		RuleApplied = 2,
		OutsideAllowedGroups = 5,
		InsideAllowedGroups = 6
	};
	Q_ENUM(VerdictReason)

	struct CheckResult
	{
		Verdict access{Verdict::Refused};
		VerdictReason reason{VerdictReason::NoReason};
		// the rule that allowed or denied; null otherwise
		AccessControlRule::Pointer rule{};
	};

	// Reads the access-control settings, the configured user groups backend and directory once.
	explicit AccessControlProvider(QObject* parent = nullptr);
	// The same with a given backend and directory (either may be null), for tools and tests.
	AccessControlProvider(UserGroupsBackendInterface* userGroupsBackend, NetworkObjectDirectory* networkObjectDirectory,
						  QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("ef3f61f4-b7fa-41a1-ae09-74e022048617"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("AccessControlProvider");
	}

	QString description() const override
	{
		return tr("Provider for access control features");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	// console side: a refused computer tells why
	bool handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
							  const FeatureMessage& message) override;

	using FeatureProviderInterface::handleFeatureMessage;

	const Feature& accessControlFeature() const
	{
		return m_accessControlFeature;
	}

	CheckResult checkAccess(const QString& accessingUser, const QString& accessingComputer,
							const QStringList& connectedUsers);

	bool processAuthorizedGroups(const QString& accessingUser);

	AccessControlRule::Pointer processAccessControlRules(const QString& accessingUser, const QString& accessingComputer,
														 const QString& localUser, const QString& localComputer,
														 const QStringList& connectedUsers);

	bool isAccessToLocalComputerDenied();

	bool matchConditions(const AccessControlRule& rule,
						 const QString& accessingUser, const QString& accessingComputer,
						 const QString& localUser, const QString& localComputer,
						 const QStringList& connectedUsers);

	static QString lookupSubject(AccessControlRule::Subject subject,
								 const QString& accessingUser, const QString& accessingComputer,
								 const QString& localUser, const QString& localComputer);

	bool isLocalHost(const QString& address) const;
	bool isLocalUser(const QString& accessingUser, const QString& localUser) const;
	bool isNoUserLoggedOn() const;
	bool isMemberOfUserGroup(const QString& user, const QString& groupPattern);
	bool haveGroupsInCommon(const QString& userOne, const QString& userTwo);
	QStringList locationsOfComputer(const QString& computer);
	bool isLocatedAt(const QString& computer, const QString& locationPattern);
	bool haveSameLocations(const QString& computerOne, const QString& computerTwo);

	QStringList userGroups();
	QStringList locations();

	static bool matchList(const QStringList& list, const QString& pattern);
	static QStringList objectNames(const NetworkObjectList& objects);

	const QList<AccessControlRule::Pointer>& rules() const
	{
		return m_rules;
	}

	// false when the stored rule list could not be read; rule decisions then refuse
	bool areRulesValid() const
	{
		return m_rulesValid;
	}

private:
	QStringList groupsOfUser(const QString& user);
	void loadRules();

	const Feature m_accessControlFeature;
	const FeatureList m_features;

	QList<AccessControlRule::Pointer> m_rules;
	bool m_rulesValid{true};
	QStringList m_authorizedUserGroups;
	UserGroupsBackendInterface* m_userGroupsBackend{nullptr};
	NetworkObjectDirectory* m_networkObjectDirectory{nullptr};
	bool m_useDomainUserGroups{false};

};
