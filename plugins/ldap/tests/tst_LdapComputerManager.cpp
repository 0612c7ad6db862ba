// The console's computer manager and "Locations & computers" panel over the LDAP directory of a real
// slapd, the rooms as computer groups: the teacher's room found through the LDAP tree (this computer's host
// name is one of its computers), the room alone or checked as the settings ask, a room's computers read
// once it is expanded, the console's own access check finding its room for an "is located at" rule, and the
// console's update interval bringing in a room added to LDAP while the panel shows. With TALVO_LDAP_PANEL_SHOTS
// naming a directory it leaves a PNG of each panel there.
#include <QApplication>
#include <QHostInfo>
#include <QSettings>
#include <QTest>
#include <QTreeView>

#include "AccessControlProvider.h"
#include "AccessControlRule.h"
#include "CheckableItemProxyModel.h"
#include "ComputerManager.h"
#include "ComputerSelectPanel.h"
#include "LdapTestServer.h"
#include "ModalDialogAnswerer.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectModel.h"
#include "SandboxedTestMain.h"
#include "ShortTimeout.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserConfig.h"

using namespace LdapTest;

namespace {

const QUuid LdapUid(QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"));
const auto TeacherRoom = QStringLiteral("Room 101");
const auto OtherRoom = QStringLiteral("Room 102");
const auto AddedRoom = QStringLiteral("Room 103");
const auto TeacherComputer = QStringLiteral("teacher-pc");
// a refresh every this many seconds, the least the directory takes
constexpr int UpdateInterval = NetworkObjectDirectory::MinimumUpdateInterval;
// in ms
constexpr int ShortUpdateInterval = 1000;
// time for the refresh's searches on a loaded machine, beyond the interval
constexpr int RefreshMargin = 15000;
constexpr int PanelWidth = 360;
constexpr int PanelHeight = 300;

QStringList childNames(const QAbstractItemModel* model, const QModelIndex& parent = {})
{
	QStringList names;
	for (int row = 0; row < model->rowCount(parent); ++row)
	{
		names.append(model->index(row, 0, parent).data().toString());
	}
	return names;
}

QModelIndex topLevelRow(const QAbstractItemModel* model, const QString& name)
{
	return model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly).value(0);
}

}


class tst_LdapComputerManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (s_slapd == nullptr)
		{
			QSKIP("slapd, slapadd, ldapmodify and openssl are needed");
		}
		QVERIFY(m_directory.isValid());
		auto& config = TalvoCore::config();
		config.setUserConfigurationDirectory(m_directory.path() + QStringLiteral("/user"));
		config.setConfigurationTemplatesDirectory(m_directory.path() + QStringLiteral("/templates"));
	}

	void cleanup()
	{
		auto& config = TalvoCore::config();
		config.setShowCurrentLocationOnly(false);
		config.setAutoSelectCurrentLocation(false);
		config.setHideLocalComputer(false);
		config.setAccessControlRulesProcessingEnabled(false);
		config.setAccessControlRules({});
		QFile::remove(m_directory.path() + QStringLiteral("/user/TalvoMaster.json"));
	}

	void teacherRoom_data()
	{
		QTest::addColumn<bool>("currentLocationOnly");
		QTest::addColumn<bool>("autoSelect");
		QTest::addColumn<bool>("hideLocalComputer");
		QTest::addColumn<QStringList>("rooms");
		QTest::addColumn<QStringList>("teacherRoomComputers");
		QTest::addColumn<QStringList>("checked");

		const QStringList allComputers{QStringLiteral("pc01"), QStringLiteral("pc02"), TeacherComputer};
		const QStringList students{QStringLiteral("pc01"), QStringLiteral("pc02")};
		QTest::newRow("every room") << false << false << false << QStringList{TeacherRoom, OtherRoom} << allComputers
									<< QStringList{};
		QTest::newRow("the teacher's room only") << true << false << false << QStringList{TeacherRoom} << allComputers
												 << QStringList{};
		QTest::newRow("the teacher's room checked") << false << true << false << QStringList{TeacherRoom, OtherRoom}
													<< allComputers << allComputers;
		QTest::newRow("its students checked, the teacher's computer hidden")
			<< true << true << true << QStringList{TeacherRoom} << students << students;
	}

	void teacherRoom()
	{
		QFETCH(bool, currentLocationOnly);
		QFETCH(bool, autoSelect);
		QFETCH(bool, hideLocalComputer);
		QFETCH(QStringList, rooms);
		QFETCH(QStringList, teacherRoomComputers);
		QFETCH(QStringList, checked);

		auto& config = TalvoCore::config();
		config.setShowCurrentLocationOnly(currentLocationOnly);
		config.setAutoSelectCurrentLocation(autoSelect);
		config.setHideLocalComputer(hideLocalComputer);

		ModalDialogAnswerer answerer;
		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		QCOMPARE(manager.currentLocations(), QStringList{TeacherRoom});

		ComputerSelectPanel panel(manager);
		panel.resize(PanelWidth, PanelHeight);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));
		auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
		QVERIFY(view);
		const auto* model = view->model();
		QCOMPARE(childNames(model), rooms);

		const auto room = topLevelRow(model, TeacherRoom);
		QVERIFY(room.isValid());
		// the picture shows the room open, not half-way through the opening's animation
		view->setAnimated(false);
		view->expand(room);
		QTRY_COMPARE(childNames(model, room), teacherRoomComputers);
		for (int row = 0; row < model->rowCount(room); ++row)
		{
			QCOMPARE(model->index(row, 0, room).data(NetworkObjectModel::TypeRole).value<NetworkObject::Type>(),
					 NetworkObject::Type::Host);
		}

		QStringList selected;
		for (const auto& computer : manager.selectedComputers({}))
		{
			QCOMPARE(computer.location(), TeacherRoom);
			selected.append(computer.name());
		}
		selected.sort();
		QCOMPARE(selected, checked);
		QCOMPARE(answerer.takeMessageBoxes().size(), 0);

		const auto shots = qEnvironmentVariable("TALVO_LDAP_PANEL_SHOTS");
		if (shots.isEmpty() == false)
		{
			QVERIFY(panel.grab().save(QStringLiteral("%1/ldap-panel-%2.png")
										  .arg(shots, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')))));
		}
	}

	// the console's own access check names it by its loopback address: an "is located at" rule finds the
	// teacher's room by the directory's host look-up and the computer's parents, as it does the master's
	void consoleLocation_data()
	{
		QTest::addColumn<QString>("location");
		QTest::addColumn<AccessControlProvider::Verdict>("verdict");

		QTest::newRow("its own room") << TeacherRoom << AccessControlProvider::Verdict::Admitted;
		QTest::newRow("another room") << OtherRoom << AccessControlProvider::Verdict::Refused;
	}

	void consoleLocation()
	{
		QFETCH(QString, location);
		QFETCH(AccessControlProvider::Verdict, verdict);

		if (s_loopbackNamed == false)
		{
			QSKIP("the loopback address has no name here");
		}

		AccessControlRule rule;
		rule.setName(QStringLiteral("Teachers in their room"));
		rule.setAction(AccessControlRule::Action::Allow);
		rule.setConditionEnabled(AccessControlRule::Condition::LocatedAt, true);
		rule.setConditionSubject(AccessControlRule::Condition::LocatedAt, AccessControlRule::Subject::AccessingComputer);
		rule.setConditionArgument(AccessControlRule::Condition::LocatedAt, location);
		auto& config = TalvoCore::config();
		config.setAccessControlRulesProcessingEnabled(true);
		config.setAccessControlRules(QJsonArray{rule.toJson()});

		AccessControlProvider provider;
		const auto console = QHostAddress(QHostAddress::LocalHost).toString();
		QCOMPARE(provider.locationsOfComputer(console), QStringList{TeacherRoom});
		QCOMPARE(provider.checkAccess(QStringLiteral("teacher"), console, {}).access, verdict);
	}

	// the console sets its update interval on the LDAP directory as on any other: a room added to LDAP
	// shows after one interval, with nobody asking for it
	void updateInterval()
	{
		const ShortTimeout interval(NetworkObjectDirectory::UpdateIntervalName, ShortUpdateInterval, UpdateInterval * 1000);
		ModalDialogAnswerer answerer;
		UserConfig userConfig(QStringLiteral("TalvoMaster"));
		ComputerManager manager(userConfig);
		ComputerSelectPanel panel(manager);
		panel.show();
		QVERIFY(QTest::qWaitForWindowExposed(&panel));
		const auto* model = panel.findChild<QTreeView*>(QStringLiteral("treeView"))->model();
		QCOMPARE(childNames(model), (QStringList{TeacherRoom, OtherRoom}));

		QVERIFY2(s_slapd->modify(QStringLiteral("dn: cn=%1,ou=Rooms,ou=School,%2\n"
												"changetype: add\n"
												"objectClass: groupOfNames\n"
												"cn: %1\n"
												"member: %3\n")
									 .arg(AddedRoom, BaseDn, schoolComputerDn(OtherRoom, QStringLiteral("pc11")))
									 .toUtf8()),
				 s_slapd->error().constData());
		QTRY_COMPARE_WITH_TIMEOUT(childNames(model), (QStringList{TeacherRoom, OtherRoom, AddedRoom}),
								  interval.milliseconds() + RefreshMargin);
		QCOMPARE(answerer.takeMessageBoxes().size(), 0);
	}

public:
	// started before the core object, which makes the configured directory once, at its start
	static Slapd* s_slapd;
	static bool s_loopbackNamed;

private:
	QTemporaryDir m_directory;

};

Slapd* tst_LdapComputerManager::s_slapd = nullptr;
bool tst_LdapComputerManager::s_loopbackNamed = false;


// The school and the console's settings are in the store before the core object reads them for its directory.
static bool startSlapd(TestCertificates& certificates, std::unique_ptr<Slapd>& slapd)
{
	if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty() ||
		ldapmodifyProgram().isEmpty())
	{
		return true;
	}
	slapd = std::make_unique<Slapd>(certificates);
	// the console names itself by its loopback address in its own access check, which the directory finds by
	// that address's name
	const auto hostName = QHostInfo::localHostName().toLower();
	const auto loopbackName = QHostInfo::fromName(QHostAddress(QHostAddress::LocalHost).toString()).hostName().toLower();
	auto& loopbackNamed = tst_LdapComputerManager::s_loopbackNamed;
	loopbackNamed = loopbackName.isEmpty() == false && QHostAddress(loopbackName).isNull();
	const auto otherNames = loopbackNamed && loopbackName != hostName ? QStringList{loopbackName} : QStringList{};
	slapd->addEntries(schoolLdif({{TeacherRoom,
								   {{QStringLiteral("pc02"), QStringLiteral("10.1.0.2")},
									{TeacherComputer, hostName, otherNames},
									{QStringLiteral("pc01"), QStringLiteral("10.1.0.1")}}},
								  {OtherRoom, {{QStringLiteral("pc11"), QStringLiteral("10.1.0.11")}}}}));
	if (certificates.create() == false || slapd->start() == false)
	{
		qCritical() << certificates.error() << slapd->error();
		return false;
	}

	QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
					   QCoreApplication::applicationName());
	const auto values = schoolSettings(slapd->port(), false);
	for (auto it = values.constBegin(); it != values.constEnd(); ++it)
	{
		settings.setValue(QStringLiteral("LDAP/") + it.key(), it.value());
	}
	settings.setValue(QStringLiteral("NetworkObjectDirectory/Plugin"), LdapUid.toString());
	settings.setValue(QStringLiteral("NetworkObjectDirectory/UpdateInterval"), UpdateInterval);
	settings.sync();
	tst_LdapComputerManager::s_slapd = slapd.get();
	return settings.status() == QSettings::NoError;
}


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	TestCertificates certificates;
	std::unique_ptr<Slapd> slapd;
	return runSandboxedTest<tst_LdapComputerManager, QApplication>(
		argc, argv, TalvoCore::Component::Master, ChildLogLevel::Quiet,
		[&](const ConfigurationTestEnvironment&) { return startSlapd(certificates, slapd); });
}

#include "tst_LdapComputerManager.moc"
