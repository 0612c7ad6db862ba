// The computer manager over the real local directory: hiding of this computer, the current location,
// check states kept in the per-user file, the overlay columns and the exported list.
#include <QApplication>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CheckableItemProxyModel.h"
#include "BuiltinFeatures.h"
#include "ComputerManager.h"
#include "ConfigurationManager.h"
#include "ConnectionTestSupport.h"
#include "FeatureMessage.h"
#include "FileSizeLimit.h"
#include "ModalDialogAnswerer.h"
#include "LocalDirectoryConfiguration.h"
#include "MonitoringMode.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "NetworkObjectTreeModel.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserConfig.h"

namespace {

using Type = NetworkObject::Type;
using UserProperty = PlatformUserFunctions::UserProperty;

constexpr int ConnectionTimeout = 20000;
// a message of no feature, sent after what is to be looked at: the relay reads in order
constexpr int MarkerCommand = 5;

const QUuid BuildingA(QStringLiteral("{0a000000-0000-0000-0000-0000000000a0}"));
const QUuid Room1(QStringLiteral("{0a000000-0000-0000-0000-0000000000a1}"));
const QUuid Room2(QStringLiteral("{0a000000-0000-0000-0000-0000000000a2}"));
const QUuid Pc01(QStringLiteral("{00000000-0000-0000-0000-0000000000c1}"));
const QUuid Pc02(QStringLiteral("{00000000-0000-0000-0000-0000000000c2}"));
const QUuid Pc03(QStringLiteral("{00000000-0000-0000-0000-0000000000c3}"));
const QUuid Probe(QStringLiteral("{00000000-0000-0000-0000-0000000000ff}"));
const QUuid Desk(QStringLiteral("{00000000-0000-0000-0000-0000000000d1}"));
const QUuid Label(QStringLiteral("{00000000-0000-0000-0000-0000000000e1}"));

QJsonObject element(Type type, const QString& name, const QUuid& uid, const QUuid& parent = {},
					const QString& hostAddress = {})
{
	return NetworkObject(type, name, hostAddress, {}, {}, uid, parent).toJson();
}

QString localHostName()
{
	return QHostInfo::localHostName().toLower();
}

// Building A holds Room 1 and desk, Room 1 holds PC01 and PC02, Room 2 holds a label, pc03 and probe.
QJsonArray fixture(const QString& probeAddress = QStringLiteral("probe.test"),
				   const QString& pc01Address = QStringLiteral("10.1.2.1"),
				   const QString& deskAddress = QStringLiteral("10.1.2.9"))
{
	return QJsonArray{element(Type::Location, QStringLiteral("Building A"), BuildingA),
					  element(Type::Location, QStringLiteral("Room 1"), Room1, BuildingA),
					  element(Type::Host, QStringLiteral("desk"), Desk, BuildingA, deskAddress),
					  element(Type::Host, QStringLiteral("PC01"), Pc01, Room1, pc01Address),
					  element(Type::Host, QStringLiteral("PC02"), Pc02, Room1, QStringLiteral("10.1.2.2")),
					  element(Type::Location, QStringLiteral("Room 2"), Room2),
					  element(Type::Label, QStringLiteral("Front row"), Label, Room2),
					  element(Type::Host, QStringLiteral("pc03"), Pc03, Room2, QStringLiteral("10.1.2.3")),
					  element(Type::Host, QStringLiteral("probe"), Probe, Room2, probeAddress)};
}

bool storeDirectory(const QJsonArray& objects)
{
	LocalDirectoryConfiguration(&TalvoCore::config()).setNetworkObjects(objects);
	ConfigurationManager manager;
	return manager.saveConfiguration();
}

QModelIndex find(const QAbstractItemModel* model, const QUuid& uid)
{
	return model->match(model->index(0, 0), NetworkObjectModel::UidRole, uid, 1,
						Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

QByteArray readFile(const QString& path)
{
	QFile file(path);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}

class tst_ComputerManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		QVERIFY(m_vncServer.start());
		QVERIFY(m_relay.startForToken(m_vncServer.port()));
		TalvoCore::config().setUserConfigurationDirectory(m_directory.path() + QStringLiteral("/user"));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.path() + QStringLiteral("/templates"));
	}

	void cleanup()
	{
		auto& config = TalvoCore::config();
		config.setHideLocalComputer(false);
		config.setHideOwnSession(false);
		config.setShowCurrentLocationOnly(false);
		config.setAutoSelectCurrentLocation(false);
		config.setComputerNameSource(Computer::NameSource::Default);
		config.setGuestUserProperty(UserProperty::None);
		QFile::remove(m_directory.path() + QStringLiteral("/user/TalvoMaster.json"));
	}

	void uptime_data()
	{
		QTest::addColumn<int>("seconds");
		QTest::addColumn<QString>("text");

		QTest::newRow("59") << 59 << "00:00:59";
		QTest::newRow("86399") << 86399 << "23:59:59";
		QTest::newRow("86400") << 86400 << "1 day, 00:00:00";
		QTest::newRow("90061") << 90061 << "1 day, 01:01:01";
		QTest::newRow("172800") << 172800 << "2 days, 00:00:00";
		QTest::newRow("180000") << 180000 << "2 days, 02:00:00";
		QTest::newRow("negative") << -1 << "";
	}

	void uptime()
	{
		QFETCH(int, seconds);
		QFETCH(QString, text);

		QVERIFY(storeDirectory(fixture()));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);

		ComputerControlInterface controlInterface(Computer(Pc01, QStringLiteral("PC01"), QStringLiteral("10.1.2.1")));
		PlatformSessionFunctions::SessionInfo sessionInfo;
		sessionInfo.uptime = seconds;
		controlInterface.setSessionInfo(sessionInfo);
		manager.updateSessionInfo(controlInterface.weakPointer());

		const auto pc01 = find(manager.computerTreeModel(), Pc01);
		QCOMPARE(pc01.siblingAtColumn(ComputerManager::OverlayDataColumnLoggedInSince).data().toString(), text);
		QCOMPARE(manager.computerTreeModel()->headerData(ComputerManager::OverlayDataColumnLoggedInSince, Qt::Horizontal)
					 .toString(), QStringLiteral("Logged in since"));

		manager.clearOverlayData(controlInterface.weakPointer());
		QVERIFY(pc01.siblingAtColumn(ComputerManager::OverlayDataColumnLoggedInSince).data().isValid() == false);
	}

	void hiding_data()
	{
		QTest::addColumn<bool>("hideLocalComputer");
		QTest::addColumn<bool>("hideOwnSession");
		QTest::addColumn<QString>("address");
		QTest::addColumn<bool>("visible");

		QTest::newRow("own session alone: its port hidden") << false << true << "127.0.0.1:11100" << false;
		QTest::newRow("own session alone: the bare address stays") << false << true << "127.0.0.1" << true;
		QTest::newRow("own session alone: another port stays") << false << true << "127.0.0.1:11101" << true;
		QTest::newRow("local computer: LOCALHOST") << true << false << "LOCALHOST" << false;
		QTest::newRow("local computer: ::1") << true << false << "::1" << false;
		QTest::newRow("local computer: host name in another case") << true << false << "HOSTNAME" << false;
		QTest::newRow("local computer: own session stays") << true << false << "localhost:11100" << true;
		QTest::newRow("both: own session with host name") << true << true << "HOSTNAME:11100" << false;
		QTest::newRow("neither: localhost stays") << false << false << "localhost" << true;
	}

	void hiding()
	{
		QFETCH(bool, hideLocalComputer);
		QFETCH(bool, hideOwnSession);
		QFETCH(QString, address);
		QFETCH(bool, visible);

		address.replace(QStringLiteral("HOSTNAME"), localHostName().toUpper());
		TalvoCore::config().setHideLocalComputer(hideLocalComputer);
		TalvoCore::config().setHideOwnSession(hideOwnSession);

		QVERIFY(storeDirectory(fixture(address)));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);

		QCOMPARE(find(manager.computerTreeModel(), Probe).isValid(), visible);
		QVERIFY(find(manager.computerTreeModel(), Pc03).isValid());
	}

	void currentLocation_data()
	{
		QTest::addColumn<QString>("probeAddress");
		QTest::addColumn<QString>("pc01Address");
		QTest::addColumn<QString>("location");

		QTest::newRow("none") << "probe.test" << "10.1.2.1" << "";
		QTest::newRow("host name in upper case") << "HOSTNAME" << "10.1.2.1" << "Room 2";
		QTest::newRow("the first of two") << "HOSTNAME" << "HOSTNAME" << "Room 1";
		QTest::newRow("resolved address") << "ADDRESS" << "10.1.2.1" << "Room 2";
	}

	void currentLocation()
	{
		QFETCH(QString, probeAddress);
		QFETCH(QString, pc01Address);
		QFETCH(QString, location);

		if (probeAddress == QLatin1String("ADDRESS"))
		{
			const auto addresses = QHostInfo::fromName(QHostInfo::localHostName()).addresses();
			if (addresses.isEmpty())
			{
				QSKIP("this computer's host name resolves to no address");
			}
			probeAddress = addresses.first().toString();
		}
		probeAddress.replace(QStringLiteral("HOSTNAME"), localHostName().toUpper());
		pc01Address.replace(QStringLiteral("HOSTNAME"), localHostName());

		QVERIFY(storeDirectory(fixture(probeAddress, pc01Address)));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);

		QCOMPARE(manager.currentLocations(), location.isEmpty() ? QStringList() : QStringList{location});
	}

	// the group list holds Room 1 only: the other locations go
	void currentLocationOnly()
	{
		TalvoCore::config().setShowCurrentLocationOnly(true);
		QVERIFY(storeDirectory(fixture(QStringLiteral("10.9.9.9"), localHostName())));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);

		const auto* model = manager.computerTreeModel();
		QVERIFY(find(model, Pc01).isValid());
		QVERIFY(find(model, Pc02).isValid());
		QVERIFY(find(model, Pc03).isValid() == false);
		QVERIFY(find(model, Room2).isValid() == false);

		// a current location cannot be removed; an added one can, with all its copies
		manager.removeLocation(QStringLiteral("Room 1"));
		QVERIFY(find(model, Pc01).isValid());
		manager.addLocation(QStringLiteral("Room 2"));
		manager.addLocation(QStringLiteral("Room 2"));
		QVERIFY(find(model, Pc03).isValid());
		manager.removeLocation(QStringLiteral("Room 2"));
		QVERIFY(find(model, Pc03).isValid() == false);
	}

	// this computer in no location while only its location is to be shown: a warning, and an empty tree
	void locationDetectionFailed()
	{
		TalvoCore::config().setShowCurrentLocationOnly(true);
		QVERIFY(storeDirectory(fixture()));
		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);

		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.first().title, QStringLiteral("Location detection failed"));
		QCOMPARE(boxes.first().icon, QMessageBox::Warning);
		QVERIFY(boxes.first().text.endsWith(QStringLiteral("\"Locations & computers\" panel.")));
		QCOMPARE(answerer.unexpectedDialogs(), 0);
		QCOMPARE(manager.currentLocations(), QStringList{QStringLiteral("Unknown location")});
		QCOMPARE(manager.computerTreeModel()->rowCount(), 0);
	}

	void selectionSignals()
	{
		QVERIFY(storeDirectory(fixture()));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);
		QSignalSpy changed(&manager, &ComputerManager::computerSelectionChanged);
		QSignalSpy reset(&manager, &ComputerManager::computerSelectionReset);
		auto* model = manager.computerTreeModel();

		QVERIFY(model->setData(find(model, Pc01), Qt::Checked, Qt::CheckStateRole));
		QVERIFY(changed.count() > 0);
		QCOMPARE(reset.count(), 0);

		// data changes of other roles are no selection change
		changed.clear();
		ComputerControlInterface controlInterface(Computer(Pc01, QStringLiteral("PC01"), QStringLiteral("10.1.2.1")));
		controlInterface.setUserInformation(QStringLiteral("user1"), {});
		manager.updateUser(controlInterface.weakPointer());
		QCOMPARE(changed.count(), 0);

		model->loadStates({});
		QCOMPARE(reset.count(), 1);
		QVERIFY(manager.selectedComputers({}).isEmpty());
	}

	// with the name taken from the user, the tree shows it instead of the directory's name until cleared
	void nameFromUser()
	{
		TalvoCore::config().setComputerNameSource(Computer::NameSource::UserLoginName);
		QVERIFY(storeDirectory(fixture()));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);

		ComputerControlInterface controlInterface(Computer(Pc01, QStringLiteral("PC01"), QStringLiteral("10.1.2.1")));
		controlInterface.setUserInformation(QStringLiteral("DOMAIN\\alice"), {});
		manager.updateUser(controlInterface.weakPointer());

		const auto pc01 = find(manager.computerTreeModel(), Pc01);
		QCOMPARE(pc01.data().toString(), controlInterface.computerName());
		QCOMPARE(pc01.siblingAtColumn(ComputerManager::OverlayDataColumnUser).data().toString(), QStringLiteral("alice"));

		manager.clearOverlayData(controlInterface.weakPointer());
		QCOMPARE(pc01.data().toString(), QStringLiteral("PC01"));
		QVERIFY(pc01.siblingAtColumn(ComputerManager::OverlayDataColumnUser).data().isValid() == false);
	}

	void guestRule_data()
	{
		QTest::addColumn<UserProperty>("property");
		QTest::addColumn<QString>("loginName");
		QTest::addColumn<QString>("fullName");
		QTest::addColumn<bool>("identified");

		QTest::newRow("login name") << UserProperty::LoginName << "Guest" << "Someone" << true;
		QTest::newRow("login name in another case") << UserProperty::LoginName << "guest" << "Guest" << false;
		QTest::newRow("full name") << UserProperty::FullName << "pupil" << "Guest" << true;
		QTest::newRow("full name in another case") << UserProperty::FullName << "Guest" << "GUEST" << false;
		QTest::newRow("no property compares nothing") << UserProperty::None << "Guest" << "Guest" << false;
	}

	// the computer of a guest is asked who sits at it, through a real connection; nobody else's is
	void guestRule()
	{
		QFETCH(UserProperty, property);
		QFETCH(QString, loginName);
		QFETCH(QString, fullName);
		QFETCH(bool, identified);

		TalvoCore::config().setGuestUserProperty(property);
		QCOMPARE(TalvoCore::config().guestUserValue(), QStringLiteral("Guest"));
		QVERIFY(storeDirectory(fixture()));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);

		ComputerControlInterface controlInterface(
			Computer(Pc01, QStringLiteral("PC01"), QStringLiteral("127.0.0.1:%1").arg(m_relay.port())));
		controlInterface.start(QSize(32, 24), ComputerControlInterface::UpdateMode::Thumbnails);
		QTRY_COMPARE_WITH_TIMEOUT(controlInterface.state(), ComputerControlInterface::State::Connected, ConnectionTimeout);

		const auto before = m_relay.featureMessages().size();
		controlInterface.setUserInformation(loginName, fullName);
		manager.updateUser(controlInterface.weakPointer());
		const auto marker = QUuid::createUuid();
		controlInterface.sendFeatureMessage(FeatureMessage(marker, MarkerCommand));

		const auto markerLine = QStringLiteral("%1 %2").arg(marker.toString(QUuid::WithoutBraces)).arg(MarkerCommand);
		QTRY_VERIFY_WITH_TIMEOUT(m_relay.featureMessages().contains(markerLine), ConnectionTimeout);
		const auto identifyUser =
			TalvoCore::builtinFeatures().monitoringMode().identifyUserFeature().uid().toString(QUuid::WithoutBraces);
		const auto sent = m_relay.featureMessages().mid(before);
		const auto identifications = std::count_if(sent.cbegin(), sent.cend(), [&identifyUser](const QString& line) {
			return line.startsWith(identifyUser);
		});
		QCOMPARE(identifications, identified ? 1 : 0);

		controlInterface.stop();
	}

	// checked objects reach the file as braced uids, and a location hidden for two runs stays checked
	void checkStatesAcrossRuns()
	{
		const auto userFile = m_directory.path() + QStringLiteral("/user/TalvoMaster.json");
		QVERIFY(storeDirectory(fixture(localHostName())));

		{
			UserConfig config(QStringLiteral("TalvoMaster"));
			{
				ComputerManager manager(config);
				auto* model = manager.computerTreeModel();
				QVERIFY(model->setData(find(model, Room1), Qt::Checked, Qt::CheckStateRole));
				QVERIFY(model->setData(find(model, Pc03), Qt::Checked, Qt::CheckStateRole));
			}
			QVERIFY(config.store()->flush(&config));
		}
		const auto saved = QJsonDocument::fromJson(readFile(userFile)).object()[QStringLiteral("UI")].toObject()
							   [QStringLiteral("CheckedNetworkObjects")].toObject()[QStringLiteral("JsonStoreArray")]
							   .toArray().toVariantList();
		for (const auto& uid : {Room1, Pc01, Pc02, Pc03})
		{
			QVERIFY2(saved.contains(uid.toString(QUuid::WithBraces)), readFile(userFile).constData());
		}

		// two runs that show Room 2 only, where this computer is
		TalvoCore::config().setShowCurrentLocationOnly(true);
		for (int run = 0; run < 2; ++run)
		{
			UserConfig config(QStringLiteral("TalvoMaster"));
			{
				ComputerManager manager(config);
				QVERIFY(find(manager.computerTreeModel(), Room1).isValid() == false);
				QCOMPARE(find(manager.computerTreeModel(), Pc03).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
			}
			QVERIFY(config.store()->flush(&config));
		}

		TalvoCore::config().setShowCurrentLocationOnly(false);
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);
		const auto* model = manager.computerTreeModel();
		for (const auto& uid : {Room1, Pc01, Pc02, Pc03})
		{
			QCOMPARE(find(model, uid).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
		}
		QCOMPARE(find(model, BuildingA).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
		QCOMPARE(manager.selectedComputers({}).size(), 3);
	}

	void autoSelectCurrentLocation_data()
	{
		QTest::addColumn<QString>("pc01Address");
		QTest::addColumn<QString>("deskAddress");
		QTest::addColumn<QList<QUuid>>("checked");

		QTest::newRow("Room 1") << "HOSTNAME" << "10.1.2.9" << QList<QUuid>{Pc01, Pc02};
		QTest::newRow("Building A, with Room 1 inside") << "10.1.2.1" << "HOSTNAME" << QList<QUuid>{Desk, Pc01, Pc02};
	}

	// the computers of the current location start checked, whatever the file holds
	void autoSelectCurrentLocation()
	{
		QFETCH(QString, pc01Address);
		QFETCH(QString, deskAddress);
		QFETCH(QList<QUuid>, checked);

		TalvoCore::config().setAutoSelectCurrentLocation(true);
		QVERIFY(storeDirectory(fixture(QStringLiteral("10.9.9.9"), pc01Address.replace(QStringLiteral("HOSTNAME"), localHostName()),
									   deskAddress.replace(QStringLiteral("HOSTNAME"), localHostName()))));
		UserConfig config(QStringLiteral("TalvoMaster"));
		config.setCheckedNetworkObjects(QJsonArray{Pc03.toString()});
		ComputerManager manager(config);

		const auto* model = manager.computerTreeModel();
		for (const auto& uid : {Desk, Pc01, Pc02, Pc03})
		{
			QVERIFY2(find(model, uid).isValid(), qPrintable(uid.toString()));
			QCOMPARE(find(model, uid).data(Qt::CheckStateRole).toInt(), int(checked.contains(uid) ? Qt::Checked : Qt::Unchecked));
		}
	}

	void exportedList_data()
	{
		QTest::addColumn<QList<QUuid>>("checked");
		QTest::addColumn<QString>("pc01User");
		QTest::addColumn<QByteArray>("content");

		QTest::newRow("nothing checked") << QList<QUuid>{} << QString() << QByteArray("Computer name;Hostname;User\r\n");
		QTest::newRow("one with a user, one without")
			<< QList<QUuid>{Pc01, Pc02} << "user1"
			<< QByteArray("Computer name;Hostname;User\r\nPC01;10.1.2.1;user1\r\nPC02;10.1.2.2;\r\n");
		QTest::newRow("a hostile user name")
			<< QList<QUuid>{Pc01} << "=cmd|x;\"y\r\n"
			<< QByteArray("Computer name;Hostname;User\r\nPC01;10.1.2.1;\"'=cmd|x;\"\"y\r\n\"\r\n");
		QTest::newRow("a leading sign alone") << QList<QUuid>{Pc01} << "@home"
											  << QByteArray("Computer name;Hostname;User\r\nPC01;10.1.2.1;'@home\r\n");
		QTest::newRow("a name in UTF-8") << QList<QUuid>{Pc01} << QStringLiteral("J\u00fcrgen")
										 << QByteArray("Computer name;Hostname;User\r\nPC01;10.1.2.1;J\xc3\xbcrgen\r\n");
	}

	void exportedList()
	{
		QFETCH(QList<QUuid>, checked);
		QFETCH(QString, pc01User);
		QFETCH(QByteArray, content);

		QVERIFY(storeDirectory(fixture()));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);
		auto* model = manager.computerTreeModel();
		for (const auto& uid : checked)
		{
			QVERIFY(model->setData(find(model, uid), Qt::Checked, Qt::CheckStateRole));
		}

		ComputerControlInterface controlInterface(Computer(Pc01, QStringLiteral("PC01"), QStringLiteral("10.1.2.1")));
		controlInterface.setUserInformation({}, pc01User);
		manager.updateUser(controlInterface.weakPointer());

		const auto fileName = m_directory.path() + QStringLiteral("/list.csv");
		QVERIFY(manager.saveComputerAndUsersList(fileName));
		QCOMPARE(readFile(fileName), content);
		QCOMPARE(QFile::permissions(fileName) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
	}

	void exportFailures()
	{
		QVERIFY(storeDirectory(fixture()));
		UserConfig config(QStringLiteral("TalvoMaster"));
		ComputerManager manager(config);
		auto* model = manager.computerTreeModel();
		QVERIFY(model->setData(find(model, Pc01), Qt::Checked, Qt::CheckStateRole));

		QVERIFY(manager.saveComputerAndUsersList(m_directory.path()) == false);
		QVERIFY(manager.saveComputerAndUsersList(m_directory.path() + QStringLiteral("/missing/list.csv")) == false);

		// a write cut short by a full disk is no success
		ComputerControlInterface controlInterface(Computer(Pc01, QStringLiteral("PC01"), QStringLiteral("10.1.2.1")));
		controlInterface.setUserInformation({}, QString(int(FileSizeLimit::Limit) * 2, QLatin1Char('u')));
		manager.updateUser(controlInterface.weakPointer());
		const auto fileName = m_directory.path() + QStringLiteral("/cut.csv");
		{
			FileSizeLimit limit;
			QVERIFY(limit.isActive());
			QVERIFY(manager.saveComputerAndUsersList(fileName) == false);
		}
	}

private:
	QTemporaryDir m_directory;
	ConnectionTestSupport::TestVncServer m_vncServer;
	ConnectionTestSupport::TestRelay m_relay;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ComputerManager, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_ComputerManager.moc"
