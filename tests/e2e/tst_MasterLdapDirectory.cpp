// The real talvo-master on an X display of the test's own with the ldap plugin as its directory, against a
// slapd of the test's own: the school's rooms Room 101 (the teacher's computer, named by this computer's
// host name, and three students' talvo-servers with the offscreen VNC server in colours of their own) and
// Room 102 (a computer on a closed port). The console must find Room 101 as its location through the LDAP
// tree, check its students and show their thumbnails, the teacher's own computer hidden; closing the window
// stores exactly those students as checked. Once with the rooms as computer groups, once as containers.
// With TALVO_MASTER_LDAP_SHOTS naming a directory it leaves a PNG of each screen there.
#include <QCoreApplication>
#include <QHostInfo>
#include <QTest>

#include <memory>
#include <vector>

#include "ColourBlock.h"
#include "LdapTestServer.h"
#include "MasterRun.h"
#include "NetworkObject.h"
#include "ServerTestSupport.h"
#include "SessionServer.h"
#include "VirtualDisplay.h"

using namespace LdapTest;

namespace {

constexpr int Timeout = 60000;
constexpr int Students = 3;
constexpr int ThumbnailWidth = 160;
constexpr int ThumbnailHeight = 120;
constexpr int SizeTolerance = 2;
constexpr int ToolBarHeight = 80;
constexpr int GridBottom = 600;
const auto LdapPluginUid = QStringLiteral("{6f0a491e-c1c6-4338-8244-f823b0bf8670}");
const auto TeacherRoom = QStringLiteral("Room 101");
const auto OtherRoom = QStringLiteral("Room 102");
const auto TeacherComputer = QStringLiteral("teacher-pc");
const auto OtherComputer = QStringLiteral("pc11");

const QList<QColor> Colours{QColor(0x8e, 0x44, 0xad), QColor(0x27, 0xae, 0x60), QColor(0x29, 0x60, 0xd9)};

QString studentName(int index)
{
	return QStringLiteral("pc0%1").arg(index + 1);
}

QString uidOf(const QString& room, const QString& computer)
{
	return NetworkObject(NetworkObject::Type::Host, computer, {}, {}, schoolComputerDn(room, computer))
		.uid()
		.toString(QUuid::WithBraces);
}

}

class tst_MasterLdapDirectory : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty())
		{
			QSKIP("slapd, slapadd and openssl are needed");
		}
		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
		m_key = Crypto::PrivateKey::generate(2048);
		QVERIFY(m_key.isNull() == false);

		QList<SchoolComputer> teacherRoom{{TeacherComputer, QHostInfo::localHostName().toLower()}};
		for (int sessionId = 1; sessionId <= Students; ++sessionId)
		{
			auto server = ServerTest::makeSessionServer(sessionId, Colours[sessionId - 1], Students);
			QVERIFY(server);
			QVERIFY(server->installPublicKey(QLatin1String(MasterRun::KeyName), m_key));
			QVERIFY(server->start());
			teacherRoom.append({studentName(sessionId - 1), QStringLiteral("127.0.0.1:%1").arg(server->serverPort())});
			m_servers.push_back(std::move(server));
		}
		QVERIFY(m_closedPort.port() > 0);

		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
		m_slapd = std::make_unique<Slapd>(m_certificates);
		m_slapd->addEntries(schoolLdif({{TeacherRoom, teacherRoom},
										{OtherRoom, {{OtherComputer, QStringLiteral("127.0.0.1:%1").arg(m_closedPort.port())}}}}));
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
	}

	void cleanupTestCase()
	{
		m_servers.clear();
		m_slapd.reset();
	}

	void teacherRoom_data()
	{
		QTest::addColumn<bool>("containerStructure");

		QTest::newRow("rooms as computer groups") << false;
		QTest::newRow("rooms as containers") << true;
	}

	void teacherRoom()
	{
		QFETCH(bool, containerStructure);

		MasterRun run;
		QVERIFY(run.isValid());
		run.setValue(QStringLiteral("Authentication/Method"), 1);
		QVERIFY(run.installKey(m_key));
		run.setValue(QStringLiteral("NetworkObjectDirectory/Plugin"), LdapPluginUid);
		const auto ldap = schoolSettings(m_slapd->port(), containerStructure);
		for (auto it = ldap.constBegin(); it != ldap.constEnd(); ++it)
		{
			run.setValue(QStringLiteral("LDAP/") + it.key(), it.value());
		}
		for (const auto* key : {"AutoSelectCurrentLocation", "HideLocalComputer", "ExpandLocations", "AutoOpenComputerSelectPanel"})
		{
			run.setValue(QStringLiteral("Master/") + QLatin1String(key), true);
		}
		QVERIFY(run.writeUserSettings({{QStringLiteral("UI"), QJsonObject{{QStringLiteral("MonitoringScreenSize"), ThumbnailWidth}}}}));

		QVERIFY(run.start(m_display->name(), {QStringLiteral("linux-platform"), QStringLiteral("ldap")}));

		QImage screen;
		QList<QRect> blocks;
		const auto shows = [&]() {
			screen = m_display->grabRoot();
			blocks.clear();
			for (const auto& colour : Colours)
			{
				blocks.append(ColourBlock::find(screen, colour, QRect(0, ToolBarHeight, screen.width(), GridBottom - ToolBarHeight)));
			}
			return std::all_of(blocks.cbegin(), blocks.cend(), [](const QRect& block) {
				return qAbs(block.width() - ThumbnailWidth) <= SizeTolerance && qAbs(block.height() - ThumbnailHeight) <= SizeTolerance;
			});
		};
		const auto shown = QTest::qWaitFor(shows, Timeout);
		const auto fileName = QStringLiteral("master-ldap-%1.png").arg(containerStructure ? QStringLiteral("containers") : QStringLiteral("groups"));
		const auto shots = qEnvironmentVariable("TALVO_MASTER_LDAP_SHOTS");
		const auto file = (shots.isEmpty() ? RfbTestSupport::buildDirectory() : shots) + QLatin1Char('/') + fileName;
		if (shots.isEmpty() == false || shown == false)
		{
			screen.save(file);
		}
		QVERIFY2(shown, qPrintable(QStringLiteral("%1 does not show the students of %2: %3").arg(file, TeacherRoom, run.log())));

		// in the order of their names, left to right
		for (int index = 1; index < Students; ++index)
		{
			QVERIFY2(blocks[index].left() > blocks[index - 1].right(), qPrintable(file));
		}

		const auto window = MasterRun::mainWindow(*m_display);
		QVERIFY(window != 0);
		m_display->closeWindow(window);
		QCOMPARE(run.waitForExit(Timeout), 0);

		// the students of the teacher's room, neither the teacher's own computer nor the other room's
		const auto checked = run.userSettings()
								 .value(QStringLiteral("UI")).toObject()
								 .value(QStringLiteral("CheckedNetworkObjects")).toObject()
								 .value(QStringLiteral("JsonStoreArray")).toArray().toVariantList();
		for (int index = 0; index < Students; ++index)
		{
			QVERIFY2(checked.contains(uidOf(TeacherRoom, studentName(index))), qPrintable(studentName(index)));
		}
		QVERIFY(checked.contains(uidOf(TeacherRoom, TeacherComputer)) == false);
		QVERIFY(checked.contains(uidOf(OtherRoom, OtherComputer)) == false);
	}

private:
	std::unique_ptr<VirtualDisplay> m_display;
	Crypto::PrivateKey m_key;
	std::vector<std::unique_ptr<ServerTest::ServerRun>> m_servers;
	ClosedPort m_closedPort;
	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;

};


int main(int argc, char* argv[])
{
	// the machine's ldap.conf stays out of the console's LDAP connection
	qputenv("LDAPNOINIT", "1");
	QCoreApplication application(argc, argv);
	tst_MasterLdapDirectory test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_MasterLdapDirectory.moc"
