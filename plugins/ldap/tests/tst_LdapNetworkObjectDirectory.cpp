// The LDAP network object directory as the rest of the system gets it, through the core's directory manager,
// against a real slapd: the tree of each location mode with uids checked by an independent UUID v5 and by a
// second process, changes made with ldapmodify, the parents of computers, the live queries, and refreshes
// while slapd is stopped.
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

#include "LdapTestServer.h"
#include "MessageRecorder.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"

using namespace LdapTest;

namespace {

using Settings = QVariantMap;

const QString Group = QStringLiteral("LDAP");
const QUuid LdapUid(QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"));
const QUuid UnknownUid(QStringLiteral("0b4c1b5e-7c55-4d8e-9a43-2f6a0c1d9e77"));
const auto DumpOption = "--dump-directory";
const QString NullUidText = QUuid().toString();
const QString ComputerTree = QStringLiteral("ou=Computers,dc=talvo,dc=test");

// Nested containers below the computer tree; pc4 has no MAC address and arrives before pc5, which has one.
const QByteArray NestedContainersLdif = R"(
dn: ou=C2,ou=Computers,dc=talvo,dc=test
objectClass: organizationalUnit
ou: C2

dn: ou=C1,ou=C2,ou=Computers,dc=talvo,dc=test
objectClass: organizationalUnit
ou: C1

dn: cn=pc4,ou=C1,ou=C2,ou=Computers,dc=talvo,dc=test
objectClass: device
objectClass: ipHost
cn: pc4
ipHostNumber: 192.0.2.4

dn: cn=pc5,ou=C1,ou=C2,ou=Computers,dc=talvo,dc=test
objectClass: device
objectClass: ipHost
objectClass: ieee802Device
cn: pc5
ipHostNumber: 192.0.2.5
macAddress: 00:11:22:33:44:05
)";

QString computerDn(const char* name, const char* container)
{
	return QStringLiteral("cn=%1,%2,ou=Computers,dc=talvo,dc=test").arg(QLatin1String(name), QLatin1String(container));
}

Settings byGroup()
{
	return {{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")},
			{QStringLiteral("GroupMemberAttribute"), QStringLiteral("member")},
			{QStringLiteral("RecursiveSearchOperations"), true},
			{QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("ipHostNumber")},
			{QStringLiteral("ComputerMacAddressAttribute"), QStringLiteral("macAddress")}};
}

Settings containerStructure()
{
	return {{QStringLiteral("ComputerLocationsByContainer"), true},
			{QStringLiteral("MapContainerStructureToLocations"), true},
			{QStringLiteral("LocationNameAttribute"), QStringLiteral("ou")},
			{QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)")},
			// direct children only, whatever this says
			{QStringLiteral("RecursiveSearchOperations"), true},
			{QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("ipHostNumber")},
			{QStringLiteral("ComputerMacAddressAttribute"), QStringLiteral("macAddress")}};
}

QString describe(const NetworkObject& object, int depth, bool withUid)
{
	auto text = QStringLiteral("%1%2 %3 | %4 | %5 | %6")
					.arg(QString(depth * 2, QLatin1Char(' ')),
						 object.type() == NetworkObject::Type::Location ? QStringLiteral("L") : QStringLiteral("H"),
						 object.name(), object.hostAddress(), object.macAddress(), object.directoryAddress());
	if (withUid)
	{
		text += QStringLiteral(" | ") + object.uid().toString(QUuid::WithoutBraces);
	}
	return text;
}

// The whole tree as the console loads it, level by level; children sorted, as some modes give them in no order.
QStringList dumpTree(NetworkObjectDirectory& directory, bool withUids, NetworkObjectList* all = nullptr)
{
	directory.fetchObjects(NetworkObject(NetworkObject::Type::Root));

	QStringList lines;
	std::function<void(const NetworkObject&, int)> walk = [&](const NetworkObject& parent, int depth) {
		auto children = directory.objects(parent);
		std::sort(children.begin(), children.end(), [](const NetworkObject& a, const NetworkObject& b) {
			return std::make_pair(a.name(), a.directoryAddress()) < std::make_pair(b.name(), b.directoryAddress());
		});
		for (const auto& child : std::as_const(children))
		{
			lines.append(describe(child, depth, withUids));
			if (all)
			{
				all->append(child);
			}
			if (child.type() == NetworkObject::Type::Location)
			{
				directory.fetchObjects(child);
				walk(child, depth + 1);
			}
		}
	};
	walk(NetworkObject(NetworkObject::Type::Root), 0);
	return lines;
}

// UUID v5 in the core's namespace, made by Python's own uuid module.
QStringList pythonUuids(const QStringList& names)
{
	QProcess python;
	python.start(QStringLiteral("python3"),
				 QStringList{QStringLiteral("-c"),
							 QStringLiteral("import sys, uuid\n"
											"ns = uuid.UUID(sys.argv[1])\n"
											"for name in sys.argv[2:]: print(uuid.uuid5(ns, name))\n"),
							 NetworkObject::networkObjectNamespace.toString(QUuid::WithoutBraces)} +
					 names);
	if (python.waitForFinished(CommandTimeout) == false)
	{
		python.kill();
		python.waitForFinished();
		return {};
	}
	return QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}


class tst_LdapNetworkObjectDirectory : public QObject
{
	Q_OBJECT
public:
	explicit tst_LdapNetworkObjectDirectory(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty() ||
			ldapmodifyProgram().isEmpty())
		{
			QSKIP("slapd, slapadd, ldapmodify and openssl are needed");
		}
		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
		m_slapd = std::make_unique<Slapd>(m_certificates);
		m_slapd->addEntries(NestedContainersLdif);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(Group, {});
		TalvoCore::config().setNetworkObjectDirectoryPlugin(QUuid());
		TalvoCore::config().setUserGroupsBackend(QUuid());
	}

	// Chosen by its uid in either setting, never as a fallback for another one.
	void selection()
	{
		auto& config = TalvoCore::config();
		auto& directories = TalvoCore::networkObjectDirectoryManager();
		QCOMPARE(directories.availableDirectories().value(LdapUid),
				 QStringLiteral("LDAP/AD (load computers and locations from LDAP/AD)"));

		configure({});
		std::unique_ptr<NetworkObjectDirectory> directory(directories.createDirectory(LdapUid, nullptr));
		QVERIFY(directory);
		QCOMPARE(directory->metaObject()->className(), "LdapNetworkObjectDirectory");
		for (const auto& uid : {UnknownUid, QUuid()})
		{
			std::unique_ptr<NetworkObjectDirectory> other(directories.createDirectory(uid, nullptr));
			QVERIFY(other == nullptr || QByteArray(other->metaObject()->className()) != "LdapNetworkObjectDirectory");
		}

		auto& backends = TalvoCore::userGroupsBackendManager();
		QCOMPARE(backends.availableBackends().value(LdapUid), QStringLiteral("LDAP/AD (load users and groups from LDAP/AD)"));
		config.setUserGroupsBackend(LdapUid);
		backends.reloadConfiguration();
		QCOMPARE(backends.configuredBackend()->backendTitle(), QStringLiteral("LDAP/AD (load users and groups from LDAP/AD)"));
		for (const auto& uid : {UnknownUid, QUuid()})
		{
			config.setUserGroupsBackend(uid);
			backends.reloadConfiguration();
			QVERIFY(backends.configuredBackend() == nullptr ||
					backends.configuredBackend()->backendTitle().startsWith(QLatin1String("LDAP/AD")) == false);
		}

		QObject* plugin = nullptr;
		for (auto* object : TalvoCore::pluginManager().pluginObjects())
		{
			if (auto* candidate = qobject_cast<PluginInterface*>(object); candidate && candidate->uid() == LdapUid)
			{
				plugin = object;
			}
		}
		QVERIFY(plugin);
		for (const auto* name : {"NetworkObjectDirectoryPluginInterface", "UserGroupsBackendInterface",
								 "ConfigurationPagePluginInterface", "io.talvo.Talvo.Plugins.NetworkObjectPluginInterface",
								 "io.talvo.Talvo.Plugins.UserGroupsBackendInterface",
								 "io.talvo.Talvo.Plugins.ConfigurationPagePluginInterface"})
		{
			QVERIFY2(plugin->qt_metacast(name), name);
		}
		QCOMPARE(qobject_cast<PluginInterface*>(plugin)->flags(), Plugin::Flags(Plugin::PluginFlag::NoFlags));
	}

	void modes_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QStringList>("tree");

		const auto pc = [](const char* name, const char* container, const char* host, const char* mac) {
			return QStringLiteral("  H %1 | %2 | %3 | %4")
				.arg(QLatin1String(name), QLatin1String(host), QLatin1String(mac), computerDn(name, container));
		};

		QTest::newRow("locations by group")
			<< byGroup()
			<< QStringList{QStringLiteral("L Room 101 |  |  | "),
						   pc("pc1", "ou=Lab1", "192.0.2.1", "00:11:22:33:44:01"),
						   pc("pc2", "ou=Lab1", "192.0.2.2", "00:11:22:33:44:02"),
						   QStringLiteral("L Room 102 |  |  | "),
						   pc("pc3", "ou=Lab2", "192.0.2.3", "00:11:22:33:44:03")};

		// no host name attribute: the host is the common name; no MAC address attribute: none
		QTest::newRow("locations by attribute")
			<< Settings{{QStringLiteral("ComputerLocationsByAttribute"), true},
						{QStringLiteral("ComputerLocationAttribute"), QStringLiteral("l")},
						{QStringLiteral("RecursiveSearchOperations"), true}}
			<< QStringList{QStringLiteral("L Room 101 |  |  | "), pc("pc1", "ou=Lab1", "pc1", ""), pc("pc2", "ou=Lab1", "pc2", ""),
						   QStringLiteral("L Room 102 |  |  | "), pc("pc3", "ou=Lab2", "pc3", "")};

		QTest::newRow("locations by container, flat")
			<< Settings{{QStringLiteral("ComputerLocationsByContainer"), true},
						{QStringLiteral("LocationNameAttribute"), QStringLiteral("ou")},
						{QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)")},
						{QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("ipHostNumber")}}
			<< QStringList{QStringLiteral("L C2 |  |  | "),
						   QStringLiteral("L Lab1 |  |  | "), pc("pc1", "ou=Lab1", "192.0.2.1", ""), pc("pc2", "ou=Lab1", "192.0.2.2", ""),
						   QStringLiteral("L Lab2 |  |  | "), pc("pc3", "ou=Lab2", "192.0.2.3", "")};

		// pc5's MAC address counts although pc4, found first, has none
		QTest::newRow("container structure")
			<< containerStructure()
			<< QStringList{QStringLiteral("L C2 |  |  | ou=C2,") + ComputerTree,
						   QStringLiteral("  L C1 |  |  | ou=C1,ou=C2,") + ComputerTree,
						   QStringLiteral("    H pc4 | 192.0.2.4 |  | ") + computerDn("pc4", "ou=C1,ou=C2"),
						   QStringLiteral("    H pc5 | 192.0.2.5 | 00:11:22:33:44:05 | ") + computerDn("pc5", "ou=C1,ou=C2"),
						   QStringLiteral("L Lab1 |  |  | ou=Lab1,") + ComputerTree,
						   pc("pc1", "ou=Lab1", "192.0.2.1", "00:11:22:33:44:01"),
						   pc("pc2", "ou=Lab1", "192.0.2.2", "00:11:22:33:44:02"),
						   QStringLiteral("L Lab2 |  |  | ou=Lab2,") + ComputerTree,
						   pc("pc3", "ou=Lab2", "192.0.2.3", "00:11:22:33:44:03")};
	}

	void modes()
	{
		QFETCH(Settings, settings);
		QFETCH(QStringList, tree);

		configure(settings);
		auto directory = configuredDirectory();
		QVERIFY(directory);

		NetworkObjectList objects;
		QCOMPARE(dumpTree(*directory, false, &objects), tree);

		// a DN names the object; a flat location is named by its name and the null parent uid it was made with
		QStringList names;
		for (const auto& object : std::as_const(objects))
		{
			names.append(object.directoryAddress().isEmpty() ? object.name() + NullUidText : object.directoryAddress());
		}
		const auto uuids = pythonUuids(names);
		QCOMPARE(uuids.size(), objects.size());
		for (int i = 0; i < objects.size(); ++i)
		{
			QCOMPARE(objects.at(i).uid().toString(QUuid::WithoutBraces), uuids.at(i));
		}

		// another process with the same settings makes the same objects
		QVERIFY(TalvoCore::config().store()->flush(&TalvoCore::config()));
		const auto child = runProgram(QCoreApplication::applicationFilePath(),
									  {QLatin1String(DumpOption), m_environment->systemSettingsPath(),
									   m_environment->userSettingsPath()});
		QVERIFY2(child.finished && child.exitCode == 0, child.output.constData());
		QCOMPARE(QString::fromUtf8(child.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts), dumpTree(*directory, true));
	}

	// The next refresh follows renames and moves made in LDAP.
	void changes()
	{
		Slapd slapd(m_certificates);
		QVERIFY2(slapd.start(), slapd.error().constData());
		configure(byGroup(), slapd.port());
		auto directory = configuredDirectory();
		QVERIFY(directory);

		NetworkObjectList before;
		dumpTree(*directory, false, &before);
		const auto pc2 = findObject(before, QStringLiteral("pc2"));
		QVERIFY(pc2.type() == NetworkObject::Type::Host);

		QVERIFY2(slapd.modify("dn: cn=Room 102,ou=Rooms,dc=talvo,dc=test\nchangetype: modrdn\nnewrdn: cn=Room 202\n"
							  "deleteoldrdn: 1\n\n"
							  "dn: cn=Room 101,ou=Rooms,dc=talvo,dc=test\nchangetype: modify\ndelete: member\n"
							  "member: cn=pc2,ou=Lab1,ou=Computers,dc=talvo,dc=test\n\n"
							  "dn: cn=Room 202,ou=Rooms,dc=talvo,dc=test\nchangetype: modify\nadd: member\n"
							  "member: cn=pc2,ou=Lab1,ou=Computers,dc=talvo,dc=test\n"),
				 slapd.error().constData());

		NetworkObjectList after;
		const auto tree = dumpTree(*directory, false, &after);
		QCOMPARE(tree.filter(QRegularExpression(QStringLiteral("^L "))),
				 QStringList({QStringLiteral("L Room 101 |  |  | "), QStringLiteral("L Room 202 |  |  | ")}));
		const auto room202 = findObject(after, QStringLiteral("Room 202"));
		QVERIFY(room202.uid() != findObject(before, QStringLiteral("Room 102")).uid());
		QCOMPARE(room202.uid(), NetworkObject(NetworkObject::Type::Location, QStringLiteral("Room 202")).uid());

		const auto movedPc2 = findObject(after, QStringLiteral("pc2"));
		QCOMPARE(movedPc2.uid(), pc2.uid());
		QCOMPARE(movedPc2.parentUid(), room202.uid());
		QCOMPARE(directory->objects(findObject(after, QStringLiteral("Room 101"))).size(), 1);
	}

	void parents_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QString>("computer");
		QTest::addColumn<QStringList>("parents");

		// the tree's DN in other letters than the server's: the walk stops there all the same
		auto byContainer = containerStructure();
		byContainer[QStringLiteral("ComputerTree")] = QStringLiteral("OU=Computers");
		QTest::newRow("by container") << byContainer << computerDn("pc4", "ou=C1,ou=C2")
									  << QStringList{QStringLiteral("ou=C1,ou=C2,") + ComputerTree,
													 QStringLiteral("ou=C2,") + ComputerTree, ComputerTree};
		QTest::newRow("by group") << byGroup() << computerDn("pc3", "ou=Lab2") << QStringList{QStringLiteral("Room 102")};
		QTest::newRow("by group, in no group") << byGroup() << computerDn("pc4", "ou=C1,ou=C2") << QStringList{QString()};
	}

	void parents()
	{
		QFETCH(Settings, settings);
		QFETCH(QString, computer);
		QFETCH(QStringList, parents);

		configure(settings);
		auto directory = configuredDirectory();
		QVERIFY(directory);

		const NetworkObject host(NetworkObject::Type::Host, {}, {}, {}, computer);
		const auto found = directory->queryParents(host);
		QStringList names;
		for (const auto& parent : found)
		{
			QCOMPARE(parent.type(), NetworkObject::Type::Location);
			names.append(parent.name());
		}
		QCOMPARE(names, parents);

		// the containers found are the locations of the tree
		NetworkObjectList tree;
		dumpTree(*directory, false, &tree);
		for (const auto& parent : found)
		{
			if (parent.directoryAddress().isEmpty() == false && parent.directoryAddress() != ComputerTree)
			{
				QVERIFY2(tree.contains(parent), qPrintable(parent.name()));
			}
		}
	}

	void queries_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<int>("type");
		QTest::addColumn<int>("attribute");
		QTest::addColumn<QString>("value");
		QTest::addColumn<QStringList>("names");
		QTest::addColumn<QString>("critical");

		const auto location = int(NetworkObject::Type::Location);
		const auto host = int(NetworkObject::Type::Host);
		QTest::newRow("all locations") << byGroup() << location << int(NetworkObject::Attribute::None) << QString()
									   << QStringList{"Room 101", "Room 102"} << QString();
		QTest::newRow("location by name") << byGroup() << location << int(NetworkObject::Attribute::Name)
										  << QStringLiteral("Room 102") << QStringList{"Room 102"} << QString();
		QTest::newRow("location by MAC address")
			<< byGroup() << location << int(NetworkObject::Attribute::MacAddress) << QStringLiteral("00:11:22:33:44:01")
			<< QStringList() << QStringLiteral("Can't query locations by attribute MacAddress");
		QTest::newRow("host by name") << byGroup() << host << int(NetworkObject::Attribute::Name) << QStringLiteral("pc3")
									  << QStringList{"pc3"} << QString();
		QTest::newRow("all hosts") << byGroup() << host << int(NetworkObject::Attribute::None) << QString()
								   << QStringList{"pc1", "pc2", "pc3", "pc4", "pc5"} << QString();
		QTest::newRow("host by address without a name") << byGroup() << host << int(NetworkObject::Attribute::HostAddress)
														<< QStringLiteral("192.0.2.77") << QStringList() << QString();
		QTest::newRow("host by MAC address")
			<< byGroup() << host << int(NetworkObject::Attribute::MacAddress) << QStringLiteral("00:11:22:33:44:01")
			<< QStringList() << QStringLiteral("Can't query hosts by attribute MacAddress");
		QTest::newRow("root") << byGroup() << int(NetworkObject::Type::Root) << int(NetworkObject::Attribute::Name)
							  << QStringLiteral("x") << QStringList() << QString();
	}

	void queries()
	{
		QFETCH(Settings, settings);
		QFETCH(int, type);
		QFETCH(int, attribute);
		QFETCH(QString, value);
		QFETCH(QStringList, names);
		QFETCH(QString, critical);

		configure(settings);
		auto directory = configuredDirectory();
		QVERIFY(directory);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto found = directory->queryObjects(NetworkObject::Type(type), NetworkObject::Attribute(attribute), value);
		QStringList foundNames;
		for (const auto& object : found)
		{
			foundNames.append(object.name());
		}
		foundNames.sort();
		QCOMPARE(foundNames, names);

		const auto criticals = recorder.texts(QtCriticalMsg).join(QLatin1Char('\n'));
		if (critical.isEmpty())
		{
			QVERIFY2(criticals.isEmpty(), qPrintable(criticals));
		}
		else
		{
			QVERIFY2(criticals.contains(critical), qPrintable(criticals));
		}

		// what the queries make is what the tree holds (in group mode pc4 and pc5 are in no location)
		NetworkObjectList tree;
		dumpTree(*directory, false, &tree);
		for (const auto& object : found)
		{
			const auto inTree = std::find(tree.cbegin(), tree.cend(), object);
			if (object.name() == QLatin1String("pc4") || object.name() == QLatin1String("pc5"))
			{
				QVERIFY(inTree == tree.cend());
				continue;
			}
			QVERIFY2(inTree != tree.cend(), qPrintable(object.name()));
			QCOMPARE(inTree->type(), object.type());
			QCOMPARE(inTree->name(), object.name());
			QCOMPARE(inTree->hostAddress(), object.hostAddress());
			QCOMPARE(inTree->macAddress(), object.macAddress());
			QCOMPARE(inTree->directoryAddress(), object.directoryAddress());
		}
	}

	// A computer has nothing to fetch: it is only marked populated.
	void hostFetch()
	{
		configure(byGroup());
		auto directory = configuredDirectory();
		QVERIFY(directory);
		NetworkObjectList tree;
		dumpTree(*directory, false, &tree);

		const auto pc1 = findObject(tree, QStringLiteral("pc1"));
		const auto location = std::find_if(tree.cbegin(), tree.cend(), [&pc1](const NetworkObject& object) {
			return object.uid() == pc1.parentUid();
		});
		QVERIFY(location != tree.cend());
		const auto siblings = directory->objects(*location).size();

		directory->fetchObjects(pc1);
		const auto& children = directory->objects(*location);
		QCOMPARE(children.size(), siblings);
		const auto stored = std::find(children.cbegin(), children.cend(), pc1);
		QVERIFY(stored != children.cend());
		QVERIFY(stored->isPopulated());
	}

	// A refresh that finds slapd gone keeps what it had; once slapd is back the refreshes follow it again.
	void slapdStopped_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QByteArray>("removal");
		QTest::addColumn<QString>("removedLocation");

		QTest::newRow("locations by group") << byGroup() << QByteArray("dn: cn=Room 102,ou=Rooms,dc=talvo,dc=test\nchangetype: delete\n")
											<< QStringLiteral("Room 102");
		QTest::newRow("container structure") << containerStructure()
											 << QByteArray("dn: cn=pc3,ou=Lab2,ou=Computers,dc=talvo,dc=test\nchangetype: delete\n\n"
														   "dn: ou=Lab2,ou=Computers,dc=talvo,dc=test\nchangetype: delete\n")
											 << QStringLiteral("Lab2");
	}

	void slapdStopped()
	{
		QFETCH(Settings, settings);
		QFETCH(QByteArray, removal);
		QFETCH(QString, removedLocation);

		Slapd slapd(m_certificates);
		slapd.addEntries(NestedContainersLdif);
		QVERIFY2(slapd.start(), slapd.error().constData());
		configure(settings, slapd.port());
		auto directory = configuredDirectory();
		QVERIFY(directory);
		const auto tree = dumpTree(*directory, false);
		QVERIFY(tree.size() > 4);

		slapd.stop();
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(dumpTree(*directory, false), tree);
		QVERIFY2(recorder.all().contains(QStringLiteral("failed: keeping the")), qPrintable(recorder.all()));

		QVERIFY2(slapd.restart(), slapd.error().constData());
		QVERIFY2(slapd.modify(removal), slapd.error().constData());
		const auto refreshed = dumpTree(*directory, false);
		QVERIFY2(refreshed.filter(removedLocation).isEmpty(), qPrintable(refreshed.join(QLatin1Char('\n'))));
		QVERIFY(refreshed.size() < tree.size());
	}

private:
	void configure(const Settings& settings, int port = 0)
	{
		auto& config = TalvoCore::config();
		config.setNetworkObjectDirectoryPlugin(LdapUid);
		config.setValue(QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"), Group);
		config.setValue(QStringLiteral("ServerPort"), port > 0 ? port : m_slapd->port(), Group);
		config.setValue(QStringLiteral("BaseDN"), BaseDn, Group);
		config.setValue(QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers"), Group);
		config.setValue(QStringLiteral("ComputersFilter"), QStringLiteral("(objectClass=device)"), Group);
		for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
		{
			config.setValue(it.key(), it.value(), Group);
		}
	}

	static std::unique_ptr<NetworkObjectDirectory> configuredDirectory()
	{
		return std::unique_ptr<NetworkObjectDirectory>(TalvoCore::networkObjectDirectoryManager().createDirectory(
			TalvoCore::config().networkObjectDirectoryPlugin(), nullptr));
	}

	static NetworkObject findObject(const NetworkObjectList& objects, const QString& name)
	{
		for (const auto& object : objects)
		{
			if (object.name() == name)
			{
				return object;
			}
		}
		return {};
	}

	ConfigurationTestEnvironment* m_environment;
	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;

};


// The second process: the configured directory of a core object on the given settings, printed with uids.
static int dumpDirectory(int argc, char* argv[])
{
	TalvoCore::setupApplicationParameters();
	QCoreApplication application(argc, argv);
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, application.arguments().value(2));
	QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, application.arguments().value(3));

	int result = 1;
	{
		TalvoCore core(&application, TalvoCore::Component::CLI, QStringLiteral("Dump"));
		if (auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory())
		{
			for (const auto& line : dumpTree(*directory, true))
			{
				printf("%s\n", qUtf8Printable(line));
			}
			result = 0;
		}
	}
	return result;
}


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	if (argc > 1 && qstrcmp(argv[1], DumpOption) == 0)
	{
		return dumpDirectory(argc, argv);
	}
	return runSandboxedTest<tst_LdapNetworkObjectDirectory>(argc, argv);
}

#include "tst_LdapNetworkObjectDirectory.moc"
