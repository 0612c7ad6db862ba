// Access decisions: each condition, inversion, the two methods and their switches, patterns, and the denial message.
#include <QBuffer>
#include <QDataStream>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include "AccessControlProvider.h"
#include "BuiltinFeatures.h"
#include "DesktopAccessDialog.h"
#include "FeatureMessage.h"
#include "MonitoringMode.h"
#include "NetworkObjectDirectory.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "SandboxedTestMain.h"
#include "SystemTrayIcon.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "VncServerProtocol.h"

using Condition = AccessControlRule::Condition;
using Subject = AccessControlRule::Subject;
using Action = AccessControlRule::Action;
using Verdict = AccessControlProvider::Verdict;
using Reason = AccessControlProvider::VerdictReason;

namespace {

constexpr int SocketTimeout = 10000;

// Fixed group memberships, so that every group condition has a known answer.
class TestUserGroupsBackend : public UserGroupsBackendInterface
{
public:
	QString backendTitle() const override
	{
		return QStringLiteral("test");
	}

	void reloadConfiguration() override
	{
	}

	QStringList userGroups(bool queryDomainGroups) override
	{
		Q_UNUSED(queryDomainGroups)
		return {QStringLiteral("teachers"), QStringLiteral("staff"), QStringLiteral("headteachers"),
				QStringLiteral("students")};
	}

	QStringList groupsOfUser(const QString& username, bool queryDomainGroups) override
	{
		Q_UNUSED(queryDomainGroups)
		static const QMap<QString, QStringList> groups{
			{QStringLiteral("alice"), {QStringLiteral("teachers"), QStringLiteral("staff")}},
			{QStringLiteral("bob"), {QStringLiteral("headteachers"), QStringLiteral("staff")}},
			{QStringLiteral("carol"), {QStringLiteral("students")}},
			{QStringLiteral("dave"), {}},
			{QStringLiteral("erin"), {QStringLiteral("*teachers")}},
		};
		return groups.value(username);
	}

	QString userGroupSecurityIdentifier(const QString& groupName) override
	{
		return groupName;
	}

};


// Building A holds Room 101 (pc1, pc2) and Room 102 (pc3); the Lab holds a computer without address.
class TestDirectory : public NetworkObjectDirectory
{
public:
	TestDirectory() :
		NetworkObjectDirectory(nullptr)
	{
		const NetworkObject root(NetworkObject::Type::Root);
		const auto building = location(QStringLiteral("Building A"), root);
		const auto room101 = location(QStringLiteral("Room 101"), building);
		const auto room102 = location(QStringLiteral("Room 102"), building);
		const auto lab = location(QStringLiteral("Lab"), root);
		addOrUpdateObject(host(QStringLiteral("pc1"), QStringLiteral("pc1.school.test"), room101), room101);
		addOrUpdateObject(host(QStringLiteral("pc2"), QStringLiteral("PC2.school.test"), room101), room101);
		addOrUpdateObject(host(QStringLiteral("pc3"), QStringLiteral("pc3.school.test"), room102), room102);
		addOrUpdateObject(host(QStringLiteral("unnamed"), QString(), lab), lab);
	}

	void update() override
	{
	}

private:
	NetworkObject location(const QString& name, const NetworkObject& parent)
	{
		const NetworkObject object(NetworkObject::Type::Location, name, {}, {}, {}, QUuid::createUuid(), parent.uid());
		addOrUpdateObject(object, parent);
		return object;
	}

	static NetworkObject host(const QString& name, const QString& address, const NetworkObject& parent)
	{
		return NetworkObject(NetworkObject::Type::Host, name, address, {}, {}, QUuid::createUuid(), parent.uid());
	}

};


struct ConditionSpec
{
	Condition condition;
	Subject subject{Subject::None};
	QString argument{};
	bool enabled{true};
};

QJsonObject ruleJson(const QString& name, Action action, const QList<ConditionSpec>& conditions,
					 bool inverted = false, bool ignored = false)
{
	AccessControlRule rule;
	rule.setName(name);
	rule.setAction(action);
	rule.setConditionsInverted(inverted);
	rule.setConditionsIgnored(ignored);
	for (const auto& spec : conditions)
	{
		rule.setConditionEnabled(spec.condition, spec.enabled);
		rule.setConditionSubject(spec.condition, spec.subject);
		rule.setConditionArgument(spec.condition, spec.argument);
	}
	return rule.toJson();
}

QJsonObject rule(const QList<ConditionSpec>& conditions, bool inverted = false)
{
	return ruleJson(QStringLiteral("test"), Action::Allow, conditions, inverted);
}

QJsonObject allowAll()
{
	return ruleJson(QStringLiteral("allow all"), Action::Allow, {}, false, true);
}

QJsonObject denyAll()
{
	return ruleJson(QStringLiteral("deny all"), Action::Deny, {}, false, true);
}

// a condition that holds whenever nobody is connected, whoever asks
const ConditionSpec NobodyConnected{Condition::ComputerAlreadyBeingAccessed};

}


class tst_AccessControlProvider : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		auto& config = TalvoCore::config();
		config.setAccessRestrictedToUserGroups(false);
		config.setAccessControlRulesProcessingEnabled(false);
		config.setAuthorizedUserGroups({});
		config.setAccessControlRules({});
	}

	void matchConditions_data()
	{
		QTest::addColumn<QJsonObject>("rule");
		QTest::addColumn<QString>("accessingUser");
		QTest::addColumn<QString>("accessingComputer");
		QTest::addColumn<QString>("localUser");
		QTest::addColumn<QString>("localComputer");
		QTest::addColumn<QStringList>("connectedUsers");
		QTest::addColumn<bool>("matches");

		const auto pc1 = QStringLiteral("pc1.school.test");
		const auto pc2 = QStringLiteral("pc2.school.test");
		const auto pc3 = QStringLiteral("pc3.school.test");
		const auto unknown = QStringLiteral("ghost.school.test");
		const auto otherHost = QStringLiteral("192.0.2.1");
		const auto alice = QStringLiteral("alice");
		const auto bob = QStringLiteral("bob");
		const auto carol = QStringLiteral("carol");
		const auto group = [](Subject subject, const char* pattern) {
			return ConditionSpec{Condition::MemberOfUserGroup, subject, QString::fromUtf8(pattern)};
		};
		const auto locatedAt = [](Subject subject, const char* pattern) {
			return ConditionSpec{Condition::LocatedAt, subject, QString::fromUtf8(pattern)};
		};

		QTest::newRow("group: exact name") << rule({group(Subject::AccessingUser, "teachers")})
										   << alice << pc1 << carol << pc2 << QStringList() << true;
		QTest::newRow("group: not a member") << rule({group(Subject::AccessingUser, "teachers")})
											 << bob << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("group: names are case-sensitive") << rule({group(Subject::AccessingUser, "Teachers")})
														 << alice << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("group: regex matches teachers") << rule({group(Subject::AccessingUser, "/teach.*/")})
													   << alice << pc1 << carol << pc2 << QStringList() << true;
		QTest::newRow("group: regex is anchored") << rule({group(Subject::AccessingUser, "/teach.*/")})
												  << bob << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("group: invalid regex") << rule({group(Subject::AccessingUser, "/teach(/")})
											  << alice << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("group: trailing wildcard") << rule({group(Subject::AccessingUser, "teach*")})
												  << alice << pc1 << carol << pc2 << QStringList() << true;
		QTest::newRow("group: wildcard is anchored") << rule({group(Subject::AccessingUser, "teach*")})
													 << bob << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("group: wildcard with set") << rule({group(Subject::AccessingUser, "[hs]t*")})
												  << bob << pc1 << carol << pc2 << QStringList() << true;
		QTest::newRow("group: leading asterisk is literal") << rule({group(Subject::AccessingUser, "*teachers")})
															<< bob << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("group: literal asterisk name") << rule({group(Subject::AccessingUser, "*teachers")})
													  << QStringLiteral("erin") << pc1 << carol << pc2 << QStringList()
													  << true;
		QTest::newRow("group: two slashes are literal") << rule({group(Subject::AccessingUser, "//")})
														<< alice << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("group: local user") << rule({group(Subject::LocalUser, "students")})
										   << alice << pc1 << carol << pc2 << QStringList() << true;
		QTest::newRow("group: inverted, not a member") << rule({group(Subject::AccessingUser, "teachers")}, true)
													   << carol << pc1 << alice << pc2 << QStringList() << true;
		QTest::newRow("group: inverted, a member") << rule({group(Subject::AccessingUser, "teachers")}, true)
												   << alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("group: computer subject fails") << rule({group(Subject::AccessingComputer, "teachers")})
													   << alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("group: computer subject fails inverted")
			<< rule({group(Subject::AccessingComputer, "teachers")}, true)
			<< alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("group: empty argument fails") << rule({group(Subject::AccessingUser, "")})
													 << alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("group: empty argument fails inverted") << rule({group(Subject::AccessingUser, "")}, true)
															  << alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("group: empty user fails inverted") << rule({group(Subject::AccessingUser, "teachers")}, true)
														  << QString() << pc1 << alice << pc2 << QStringList() << false;

		QTest::newRow("common groups") << rule({{Condition::GroupsInCommon}})
									   << alice << pc1 << bob << pc2 << QStringList() << true;
		QTest::newRow("no common groups") << rule({{Condition::GroupsInCommon}})
										  << alice << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("no common groups inverted") << rule({{Condition::GroupsInCommon}}, true)
												   << alice << pc1 << carol << pc2 << QStringList() << true;
		QTest::newRow("common groups without local user") << rule({{Condition::GroupsInCommon}}, true)
														  << alice << pc1 << QString() << pc2 << QStringList() << false;

		QTest::newRow("located at room") << rule({locatedAt(Subject::AccessingComputer, "Room 101")})
										 << alice << pc1 << carol << pc3 << QStringList() << true;
		QTest::newRow("located at enclosing location") << rule({locatedAt(Subject::AccessingComputer, "Building A")})
													   << alice << pc3 << carol << pc1 << QStringList() << true;
		QTest::newRow("located elsewhere") << rule({locatedAt(Subject::AccessingComputer, "Room 101")})
										   << alice << pc3 << carol << pc1 << QStringList() << false;
		QTest::newRow("located: address case ignored") << rule({locatedAt(Subject::AccessingComputer, "Room 101")})
													   << alice << pc2 << carol << pc3 << QStringList() << true;
		QTest::newRow("located: wildcard") << rule({locatedAt(Subject::LocalComputer, "Room*")})
										   << alice << unknown << carol << pc3 << QStringList() << true;
		QTest::newRow("located: regex") << rule({locatedAt(Subject::LocalComputer, "/Room 10[2-9]/")})
										<< alice << pc1 << carol << pc3 << QStringList() << true;
		QTest::newRow("located: user subject fails") << rule({locatedAt(Subject::AccessingUser, "Room 101")}, true)
													 << alice << pc1 << carol << pc3 << QStringList() << false;
		QTest::newRow("located: unknown computer") << rule({locatedAt(Subject::AccessingComputer, "Room 101")})
												   << alice << unknown << carol << pc3 << QStringList() << false;
		QTest::newRow("located: unknown computer inverted")
			<< rule({locatedAt(Subject::AccessingComputer, "Room 101")}, true)
			<< alice << unknown << carol << pc3 << QStringList() << true;
		QTest::newRow("located: address-less object is nowhere")
			<< rule({locatedAt(Subject::AccessingComputer, "Lab")})
			<< alice << unknown << carol << pc3 << QStringList() << false;
		QTest::newRow("located: address-less object adds nothing")
			<< rule({locatedAt(Subject::AccessingComputer, "Lab")})
			<< alice << pc1 << carol << pc3 << QStringList() << false;

		QTest::newRow("same location") << rule({{Condition::SameLocation}})
									   << alice << pc1 << carol << pc2 << QStringList() << true;
		QTest::newRow("different location") << rule({{Condition::SameLocation}})
											<< alice << pc1 << carol << pc3 << QStringList() << false;
		QTest::newRow("both unknown are not together") << rule({{Condition::SameLocation}})
													   << alice << unknown << carol << QStringLiteral("nowhere.test")
													   << QStringList() << false;
		QTest::newRow("different location inverted") << rule({{Condition::SameLocation}}, true)
													 << alice << pc1 << carol << pc3 << QStringList() << true;
		QTest::newRow("same location without local computer") << rule({{Condition::SameLocation}}, true)
															  << alice << pc1 << carol << QString() << QStringList()
															  << false;

		QTest::newRow("from local host") << rule({{Condition::AccessFromLocalHost}})
										 << alice << QStringLiteral("127.0.0.1") << carol << pc1 << QStringList() << true;
		QTest::newRow("from IPv6 local host") << rule({{Condition::AccessFromLocalHost}})
											  << alice << QStringLiteral("::1") << carol << pc1 << QStringList() << true;
		QTest::newRow("from other host") << rule({{Condition::AccessFromLocalHost}})
										 << alice << otherHost << carol << pc1 << QStringList() << false;
		QTest::newRow("from other host inverted") << rule({{Condition::AccessFromLocalHost}}, true)
												  << alice << otherHost << carol << pc1 << QStringList() << true;

		QTest::newRow("from local user") << rule({{Condition::AccessFromLocalUser}})
										 << alice << otherHost << alice << pc1 << QStringList() << true;
		QTest::newRow("from other user") << rule({{Condition::AccessFromLocalUser}})
										 << alice << otherHost << bob << pc1 << QStringList() << false;
		QTest::newRow("local user is case-sensitive") << rule({{Condition::AccessFromLocalUser}})
													  << alice << otherHost << QStringLiteral("Alice") << pc1
													  << QStringList() << false;
		QTest::newRow("empty users are not the same user") << rule({{Condition::AccessFromLocalUser}})
														   << QString() << otherHost << QString() << pc1
														   << QStringList() << false;
		QTest::newRow("empty user inverted") << rule({{Condition::AccessFromLocalUser}}, true)
											 << QString() << otherHost << QString() << pc1 << QStringList() << true;

		QTest::newRow("already connected") << rule({{Condition::AccessFromAlreadyConnectedUser}})
										   << alice << otherHost << carol << pc1 << QStringList{bob, alice} << true;
		QTest::newRow("connected is case-sensitive") << rule({{Condition::AccessFromAlreadyConnectedUser}})
													 << alice << otherHost << carol << pc1
													 << QStringList{QStringLiteral("Alice")} << false;
		QTest::newRow("not connected inverted") << rule({{Condition::AccessFromAlreadyConnectedUser}}, true)
												<< alice << otherHost << carol << pc1 << QStringList{bob} << true;
		QTest::newRow("empty user is never connected") << rule({{Condition::AccessFromAlreadyConnectedUser}})
													   << QString() << otherHost << carol << pc1
													   << QStringList{bob, QString(), alice} << false;
		QTest::newRow("empty user inverted is not connected") << rule({{Condition::AccessFromAlreadyConnectedUser}}, true)
															  << QString() << otherHost << carol << pc1
															  << QStringList{QString()} << true;

		const auto nobodyLoggedOn = TalvoCore::platform().users().anyUserLoggedOn() == false;
		QTest::newRow("no user logged on") << rule({{Condition::NoUserLoggedOn}})
										   << alice << otherHost << carol << pc1 << QStringList() << nobodyLoggedOn;
		QTest::newRow("no user logged on inverted") << rule({{Condition::NoUserLoggedOn}}, true)
													<< alice << otherHost << carol << pc1 << QStringList()
													<< (nobodyLoggedOn == false);

		QTest::newRow("being accessed") << rule({{Condition::ComputerAlreadyBeingAccessed}})
										<< alice << otherHost << carol << pc1 << QStringList{bob} << true;
		QTest::newRow("not being accessed") << rule({NobodyConnected})
											<< alice << otherHost << carol << pc1 << QStringList() << false;
		QTest::newRow("not being accessed inverted") << rule({NobodyConnected}, true)
													 << alice << otherHost << carol << pc1 << QStringList() << true;

		QTest::newRow("all conditions hold") << rule({group(Subject::AccessingUser, "staff"), {Condition::SameLocation},
													  {Condition::AccessFromAlreadyConnectedUser}})
											 << bob << pc1 << carol << pc2 << QStringList{bob} << true;
		QTest::newRow("one condition fails") << rule({group(Subject::AccessingUser, "staff"), {Condition::SameLocation},
													  {Condition::AccessFromAlreadyConnectedUser}})
											 << bob << pc1 << carol << pc2 << QStringList() << false;
		QTest::newRow("inverted: all conditions false") << rule({group(Subject::AccessingUser, "staff"),
																 {Condition::AccessFromLocalHost}}, true)
														<< carol << otherHost << alice << pc2 << QStringList() << true;
		QTest::newRow("inverted: one condition true") << rule({group(Subject::AccessingUser, "staff"),
															   {Condition::AccessFromLocalHost}}, true)
													  << bob << otherHost << alice << pc2 << QStringList() << false;
		QTest::newRow("disabled condition not looked at") << rule({{Condition::AccessFromLocalHost, Subject::None, {}, false},
																   {Condition::AccessFromLocalUser}})
														  << alice << otherHost << alice << pc1 << QStringList() << true;

		QTest::newRow("no conditions") << rule({}) << alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("no conditions inverted") << rule({}, true) << alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("only disabled conditions") << rule({{Condition::AccessFromLocalUser, Subject::None, {}, false}})
												  << alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("only unevaluated condition") << rule({{Condition::UserSession}})
													<< alice << pc1 << alice << pc2 << QStringList() << false;
		QTest::newRow("unevaluated condition does not block") << rule({{Condition::AuthenticationMethod},
																	   {Condition::AccessFromLocalUser}})
															  << alice << pc1 << alice << pc2 << QStringList() << true;
	}

	void matchConditions()
	{
		QFETCH(QJsonObject, rule);
		QFETCH(QString, accessingUser);
		QFETCH(QString, accessingComputer);
		QFETCH(QString, localUser);
		QFETCH(QString, localComputer);
		QFETCH(QStringList, connectedUsers);
		QFETCH(bool, matches);

		QCOMPARE(m_provider->matchConditions(AccessControlRule(QJsonValue(rule)), accessingUser, accessingComputer,
											 localUser, localComputer, connectedUsers), matches);
	}

	void locations()
	{
		QCOMPARE(m_provider->locationsOfComputer(QStringLiteral("pc1.school.test")),
				 (QStringList{QStringLiteral("Building A"), QStringLiteral("Room 101")}));
		QCOMPARE(m_provider->locations(), (QStringList{QStringLiteral("Building A"), QStringLiteral("Lab"),
													   QStringLiteral("Room 101"), QStringLiteral("Room 102")}));
		QCOMPARE(m_provider->userGroups(), (QStringList{QStringLiteral("headteachers"), QStringLiteral("staff"),
														QStringLiteral("students"), QStringLiteral("teachers")}));
	}

	void checkAccess_data()
	{
		QTest::addColumn<bool>("restrictedToGroups");
		QTest::addColumn<bool>("rulesEnabled");
		QTest::addColumn<QStringList>("authorizedGroups");
		QTest::addColumn<QJsonArray>("rules");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QStringList>("connectedUsers");
		QTest::addColumn<Verdict>("verdict");
		QTest::addColumn<Reason>("reason");
		QTest::addColumn<QString>("ruleName");

		const QStringList teachers{QStringLiteral("teachers")};
		const auto alice = QStringLiteral("alice");
		const auto carol = QStringLiteral("carol");
		const auto denyStudents = ruleJson(QStringLiteral("deny students"), Action::Deny,
										   {{Condition::MemberOfUserGroup, Subject::AccessingUser, QStringLiteral("/stud.*/")}});
		const auto allowConnected = ruleJson(QStringLiteral("allow connected"), Action::Allow,
											 {{Condition::AccessFromAlreadyConnectedUser}});

		QTest::newRow("nothing configured") << false << false << teachers << QJsonArray{denyAll()} << carol
											<< QStringList() << Verdict::Admitted << Reason::NoReason << QString();
		QTest::newRow("groups: member") << true << false << teachers << QJsonArray() << alice << QStringList()
										<< Verdict::Admitted << Reason::InsideAllowedGroups << QString();
		QTest::newRow("groups: outsider") << true << false << teachers << QJsonArray() << carol << QStringList()
										  << Verdict::Refused << Reason::OutsideAllowedGroups << QString();
		QTest::newRow("groups: patterns are not patterns here") << true << false << QStringList{QStringLiteral("teach*")}
																<< QJsonArray() << alice << QStringList()
																<< Verdict::Refused << Reason::OutsideAllowedGroups
																<< QString();
		QTest::newRow("groups beat deny rule") << true << true << teachers << QJsonArray{denyAll()} << alice
											   << QStringList() << Verdict::Admitted << Reason::InsideAllowedGroups
											   << QString();
		QTest::newRow("groups beat allow rule") << true << true << teachers << QJsonArray{allowAll()} << carol
												<< QStringList() << Verdict::Refused << Reason::OutsideAllowedGroups
												<< QString();
		QTest::newRow("rules: empty list") << false << true << teachers << QJsonArray() << alice << QStringList()
										   << Verdict::Refused << Reason::NoRuleApplied << QString();
		QTest::newRow("rules: deny everyone") << false << true << teachers << QJsonArray{denyAll(), allowAll()} << alice
											  << QStringList() << Verdict::Refused << Reason::RuleApplied
											  << QStringLiteral("deny all");
		QTest::newRow("rules: action none skipped")
			<< false << true << teachers
			<< QJsonArray{ruleJson(QStringLiteral("inactive"), Action::None, {}, false, true), allowAll()}
			<< alice << QStringList() << Verdict::Admitted << Reason::RuleApplied << QStringLiteral("allow all");
		QTest::newRow("rules: first match decides") << false << true << teachers
													<< QJsonArray{denyStudents, allowAll()} << carol << QStringList()
													<< Verdict::Refused << Reason::RuleApplied
													<< QStringLiteral("deny students");
		QTest::newRow("rules: later rule decides") << false << true << teachers << QJsonArray{denyStudents, allowAll()}
												   << alice << QStringList() << Verdict::Admitted << Reason::RuleApplied
												   << QStringLiteral("allow all");
		QTest::newRow("rules: connected users reach the rules") << false << true << teachers
																<< QJsonArray{allowConnected} << carol
																<< QStringList{carol} << Verdict::Admitted
																<< Reason::RuleApplied
																<< QStringLiteral("allow connected");
		QTest::newRow("rules: no match") << false << true << teachers << QJsonArray{allowConnected} << carol
										 << QStringList{alice} << Verdict::Refused << Reason::NoRuleApplied << QString();
		QTest::newRow("rules: no effective condition") << false << true << teachers
													   << QJsonArray{ruleJson(QStringLiteral("empty"), Action::Allow, {})}
													   << alice << QStringList() << Verdict::Refused
													   << Reason::NoRuleApplied << QString();
		QTest::newRow("rules: ask the user") << false << true << teachers
											 << QJsonArray{ruleJson(QStringLiteral("ask"), Action::AskForPermission, {},
																	false, true)}
											 << alice << QStringList() << Verdict::AskUser << Reason::NoReason
											 << QString();
		QTest::newRow("rules: unknown action refuses") << false << true << teachers
													   << QJsonArray{ruleJson(QStringLiteral("future"), Action(7), {},
																			  false, true)}
													   << alice << QStringList() << Verdict::Refused
													   << Reason::RuleApplied << QStringLiteral("future");
		QTest::newRow("rules: damaged entry refuses") << false << true << teachers
													  << QJsonArray{QStringLiteral("{\"Action\":2"), allowAll()}
													  << alice << QStringList() << Verdict::Refused
													  << Reason::NoRuleApplied << QString();
	}

	void checkAccess()
	{
		QFETCH(bool, restrictedToGroups);
		QFETCH(bool, rulesEnabled);
		QFETCH(QStringList, authorizedGroups);
		QFETCH(QJsonArray, rules);
		QFETCH(QString, user);
		QFETCH(QStringList, connectedUsers);
		QFETCH(Verdict, verdict);
		QFETCH(Reason, reason);
		QFETCH(QString, ruleName);

		auto& config = TalvoCore::config();
		config.setAuthorizedUserGroups(authorizedGroups);
		config.setAccessControlRules(rules);
		config.setAccessRestrictedToUserGroups(restrictedToGroups);
		config.setAccessControlRulesProcessingEnabled(rulesEnabled);

		AccessControlProvider provider(&m_backend, &m_directory);
		const auto result = provider.checkAccess(user, QStringLiteral("192.0.2.1"), connectedUsers);
		QCOMPARE(result.access, verdict);
		QCOMPARE(result.reason, reason);
		QCOMPARE(result.rule.isNull(), ruleName.isEmpty());
		if (result.rule)
		{
			QCOMPARE(result.rule->name(), ruleName);
		}
	}

	void switchesTakeEffectAtNextCall()
	{
		auto& config = TalvoCore::config();
		config.setAccessControlRules({denyAll()});

		AccessControlProvider provider(&m_backend, &m_directory);
		QCOMPARE(provider.checkAccess(QStringLiteral("alice"), {}, {}).access, Verdict::Admitted);

		config.setAccessControlRulesProcessingEnabled(true);
		QCOMPARE(provider.checkAccess(QStringLiteral("alice"), {}, {}).access, Verdict::Refused);

		// the rules themselves were read at construction
		config.setAccessControlRules({allowAll()});
		QCOMPARE(provider.checkAccess(QStringLiteral("alice"), {}, {}).access, Verdict::Refused);
		QCOMPARE(AccessControlProvider(&m_backend, &m_directory).checkAccess(QStringLiteral("alice"), {}, {}).access,
				 Verdict::Admitted);
	}

	void damagedRulesFailClosed_data()
	{
		QTest::addColumn<QVariant>("storedRules");

		QTest::newRow("text instead of a list") << QVariant(QStringLiteral("[{\"Action\":1,\"IgnoreConditions\":true}"));
		QTest::newRow("object instead of a list") << QVariant::fromValue(allowAll());
		QTest::newRow("number inside the list") << QVariant::fromValue(QJsonArray{allowAll(), 3});
		QTest::newRow("list inside the list") << QVariant::fromValue(QJsonArray{QJsonArray{denyAll()}, allowAll()});
	}

	void damagedRulesFailClosed()
	{
		QFETCH(QVariant, storedRules);

		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("AccessControlRules"), storedRules, QStringLiteral("AccessControl"));
		config.setAccessControlRulesProcessingEnabled(true);
		config.setAuthorizedUserGroups({QStringLiteral("teachers")});

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("access control rule")));
		AccessControlProvider provider(&m_backend, &m_directory);
		QCOMPARE(provider.areRulesValid(), false);
		QVERIFY(provider.rules().isEmpty());

		QTest::ignoreMessage(QtWarningMsg, "the access control rules could not be read, denying access");
		const auto result = provider.checkAccess(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), {});
		QCOMPARE(result.access, Verdict::Refused);
		QCOMPARE(result.reason, Reason::NoRuleApplied);

		QTest::ignoreMessage(QtWarningMsg,
							 "the access control rules could not be read, denying access to the local computer");
		QCOMPARE(provider.isAccessToLocalComputerDenied(), true);

		// the group method does not depend on the rules
		config.setAccessRestrictedToUserGroups(true);
		QCOMPARE(provider.checkAccess(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), {}).access,
				 Verdict::Admitted);
	}

	void localComputerDenied_data()
	{
		QTest::addColumn<bool>("rulesEnabled");
		QTest::addColumn<QJsonArray>("rules");
		QTest::addColumn<bool>("denied");

		const auto denyNobodyConnected = ruleJson(QStringLiteral("deny"), Action::Deny, {NobodyConnected}, true);
		const auto allowNobodyConnected = ruleJson(QStringLiteral("allow"), Action::Allow, {NobodyConnected}, true);
		const auto askNobodyConnected = ruleJson(QStringLiteral("ask"), Action::AskForPermission, {NobodyConnected},
												 true);
		const auto inactiveMatch = ruleJson(QStringLiteral("inactive"), Action::None, {NobodyConnected}, true);
		const auto accessingUserRule = ruleJson(QStringLiteral("deny alice"), Action::Deny,
												{{Condition::MemberOfUserGroup, Subject::AccessingUser,
												  QStringLiteral("teachers")}});

		QTest::newRow("rules off") << false << QJsonArray{denyNobodyConnected} << false;
		QTest::newRow("no rules") << true << QJsonArray() << false;
		QTest::newRow("matching deny") << true << QJsonArray{denyNobodyConnected} << true;
		QTest::newRow("allow before deny") << true << QJsonArray{allowNobodyConnected, denyNobodyConnected} << false;
		QTest::newRow("ask before deny") << true << QJsonArray{askNobodyConnected, denyNobodyConnected} << false;
		QTest::newRow("action none walks on") << true << QJsonArray{inactiveMatch, denyNobodyConnected} << true;
		QTest::newRow("ignoring conditions is not consulted") << true << QJsonArray{denyAll()} << false;
		QTest::newRow("no accessing user") << true << QJsonArray{accessingUserRule} << false;
	}

	void localComputerDenied()
	{
		QFETCH(bool, rulesEnabled);
		QFETCH(QJsonArray, rules);
		QFETCH(bool, denied);

		TalvoCore::config().setAccessControlRules(rules);
		TalvoCore::config().setAccessControlRulesProcessingEnabled(rulesEnabled);

		AccessControlProvider provider(&m_backend, &m_directory);
		QCOMPARE(provider.isAccessToLocalComputerDenied(), denied);
	}

	void withoutBackendOrDirectory()
	{
		AccessControlProvider provider(nullptr, nullptr);
		QTest::ignoreMessage(QtWarningMsg, "no user groups backend available, user \"alice\" is in no group");
		QCOMPARE(provider.isMemberOfUserGroup(QStringLiteral("alice"), QStringLiteral("teachers")), false);
		QTest::ignoreMessage(QtWarningMsg, "no network object directory configured - returning empty location list");
		QCOMPARE(provider.locationsOfComputer(QStringLiteral("pc1.school.test")), QStringList());
	}

	void denialMessage_data()
	{
		QTest::addColumn<QString>("details");

		QTest::newRow("rule name") << QStringLiteral("Access denied by rule \"Students\"");
		QTest::newRow("empty") << QString();
		QTest::newRow("non-ASCII") << QStringLiteral("Zugriff verweigert: \u00fcber \u20ac");
	}

	void denialMessage()
	{
		QFETCH(QString, details);

		QBuffer buffer;
		buffer.open(QBuffer::WriteOnly);
		VncServerProtocol::writeAccessControlDetails(&buffer, details);

		QByteArray payload;
		QDataStream stream(&payload, QIODevice::WriteOnly);
		stream.setVersion(QDataStream::Qt_5_4);
		stream << QVariant(QUuid(QStringLiteral("1815941e-eaef-43ab-b9cd-5403dca3f749"))) << QVariant(0)
			   << QVariant(QVariantMap{{QStringLiteral("0"), details}});

		QByteArray expected(1, char(41));
		const auto size = qToBigEndian(quint32(payload.size()));
		expected.append(reinterpret_cast<const char*>(&size), sizeof(size));
		expected.append(payload);

		QCOMPARE(buffer.data(), expected);
	}

	void denialOnClosedDevice()
	{
		QBuffer buffer;
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("device not open")));
		VncServerProtocol::writeAccessControlDetails(&buffer, QStringLiteral("details"));
		QCOMPARE(buffer.data(), QByteArray());
	}

	// the repeated denials of a refusing server, read by a console over a real connection
	void denialOverSocket()
	{
		QTcpServer server;
		QVERIFY(server.listen(QHostAddress::LocalHost, 0));
		QTcpSocket console;
		console.connectToHost(QHostAddress::LocalHost, server.serverPort());
		QVERIFY(server.waitForNewConnection(SocketTimeout));
		auto* serverSide = server.nextPendingConnection();
		QVERIFY(console.waitForConnected(SocketTimeout));

		const auto details = QStringLiteral("Accessing user not member of an authorized user group");
		constexpr int Repetitions = 3;
		for (int i = 0; i < Repetitions; ++i)
		{
			VncServerProtocol::writeAccessControlDetails(serverSide, details);
		}
		serverSide->flush();

		auto computer = ComputerControlInterface::Pointer::create();
		auto& provider = TalvoCore::builtinFeatures().accessControlProvider();
		int received = 0;
		while (received < Repetitions)
		{
			if (console.bytesAvailable() < 1)
			{
				QVERIFY(console.waitForReadyRead(SocketTimeout));
				continue;
			}

			char type = 0;
			QCOMPARE(console.peek(&type, 1), 1);
			QCOMPARE(int(type), int(FeatureMessage::RfbMessageType));

			FeatureMessage message;
			console.startTransaction();
			console.read(1);
			if (message.isReadyForReceive(&console) == false)
			{
				console.rollbackTransaction();
				QVERIFY(console.waitForReadyRead(SocketTimeout));
				continue;
			}
			console.commitTransaction();
			QVERIFY(message.receive(&console));
			QCOMPARE(message.featureUid(), AccessControlProvider::AccessControlFeatureUid);
			QCOMPARE(message.command(), 0);
			QVERIFY(provider.handleFeatureMessage(computer, message));
			++received;
		}

		QCOMPARE(computer->state(), ComputerControlInterface::State::AccessControlFailed);
		QCOMPARE(computer->accessControlDetails(), details);
		QCOMPARE(console.bytesAvailable(), 0);
	}

	void consoleSide_data()
	{
		QTest::addColumn<QUuid>("featureUid");
		QTest::addColumn<int>("command");
		QTest::addColumn<QVariantMap>("arguments");
		QTest::addColumn<bool>("handled");
		QTest::addColumn<QString>("details");

		const auto uid = AccessControlProvider::AccessControlFeatureUid;
		const QVariantMap details{{QStringLiteral("0"), QStringLiteral("No rule allowed access")}};

		QTest::newRow("details") << uid << 0 << details << true << QStringLiteral("No rule allowed access");
		QTest::newRow("other command") << uid << 5 << details << true << QStringLiteral("No rule allowed access");
		QTest::newRow("no details") << uid << 0 << QVariantMap() << true << QString();
		QTest::newRow("other feature") << QUuid(QStringLiteral("3dd8ec3e-7004-4936-8f2a-70699b9819be")) << 0 << details
									   << false << QString();
	}

	void consoleSide()
	{
		QFETCH(QUuid, featureUid);
		QFETCH(int, command);
		QFETCH(QVariantMap, arguments);
		QFETCH(bool, handled);
		QFETCH(QString, details);

		FeatureMessage message(featureUid, command);
		for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
		{
			message.addArgument(it.key().toInt(), it.value());
		}

		auto computer = ComputerControlInterface::Pointer::create();
		auto& provider = TalvoCore::builtinFeatures().accessControlProvider();

		// repeated details, as the server sends them, give the same state each time
		for (int i = 0; i < 2; ++i)
		{
			QCOMPARE(provider.handleFeatureMessage(computer, message), handled);
			QCOMPARE(computer->state() == ComputerControlInterface::State::AccessControlFailed, handled);
			QCOMPARE(computer->accessControlDetails(), details);
		}
	}

	void builtinProviders()
	{
		auto& builtins = TalvoCore::builtinFeatures();
		const auto& provider = builtins.accessControlProvider();
		QCOMPARE(provider.featureList().size(), 1);
		const auto& feature = provider.featureList().first();
		QCOMPARE(feature.uid(), AccessControlProvider::AccessControlFeatureUid);
		QCOMPARE(feature.name(), QStringLiteral("AccessControlProvider"));
		QCOMPARE(int(feature.flags()), 4104);

		const QList<FeatureProviderInterface*> providers{&builtins.systemTrayIcon(), &builtins.monitoringMode(),
														 &builtins.desktopAccessDialog(),
														 &builtins.accessControlProvider()};
		for (auto* featureProvider : providers)
		{
			QVERIFY(featureProvider != nullptr);
			for (const auto& builtinFeature : featureProvider->featureList())
			{
				for (const auto operation : {FeatureProviderInterface::Operation::Initialize,
											 FeatureProviderInterface::Operation::Start,
											 FeatureProviderInterface::Operation::Stop})
				{
					QCOMPARE(featureProvider->controlFeature(builtinFeature.uid(), operation, {}, {}), false);
				}
			}
		}
	}

	void initTestCase()
	{
		m_provider = std::make_unique<AccessControlProvider>(&m_backend, &m_directory);
	}

private:
	TestUserGroupsBackend m_backend;
	TestDirectory m_directory;
	std::unique_ptr<AccessControlProvider> m_provider;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_AccessControlProvider, QGuiApplication>(argc, argv, TalvoCore::Component::Server);
}

#include "tst_AccessControlProvider.moc"
