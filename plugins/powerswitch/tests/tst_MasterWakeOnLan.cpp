// Power on from the real console for computers whose records hold no MAC address: the console's window
// with the local directory and the power switch plugin runs in this program, started again inside a
// student's namespace whose only link is the rig's bridge, so no broadcast leaves the rig; a listener in
// another student's namespace notes the magic packets.
//
// The directory learns a computer's MAC address after the console took the computer's record, as when an
// administrator adds it while the console runs. The address is looked up when the teacher clicks, on the
// console's own thread; the packets go out later from the thread pool, which the test holds busy meanwhile
// and changes the directory again: the packets carry the address as it was at the click.

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include "CliSandbox.h"
#include "ConfigurationManager.h"
#include "LocalDirectoryConfiguration.h"
#include "MainWindow.h"
#include "MessageRecorder.h"
#include "NetworkObject.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "SandboxedTestMain.h"
#include "StudentNamespace.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "WakeOnLanListener.h"

namespace {

// set for the run of this program inside the namespace; its value names the two computers' host addresses
constexpr auto InsideVariable = "TALVO_TEST_WOL_CONSOLE_HOSTS";
constexpr int Timeout = 30000;
constexpr int InsideTimeout = 120000;

const QUuid Room(QStringLiteral("{0a000000-0000-0000-0000-0000000000a1}"));
const QUuid Pc1(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
const QUuid Pc2(QStringLiteral("{00000000-0000-0000-0000-0000000000a2}"));
// the address the directory holds at the click, and the one it holds when the packets go out
const auto AtClick = QStringLiteral("02:00:00:00:0a:01");
const auto Later = QStringLiteral("02:00:00:00:0b:01");
const QByteArray AtClickBytes("020000000a01");
const auto Sentinel = QStringLiteral("02:00:00:00:ff:ff");
const QByteArray SentinelBytes("02000000ffff");

}


// The console's side, inside the sender's namespace.
class tst_MasterWakeOnLanInside : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		m_hosts = qEnvironmentVariable(InsideVariable).split(QLatin1Char(','));
		QCOMPARE(m_hosts.size(), 2);
		TalvoCore::config().setUserConfigurationDirectory(m_directory.filePath(QStringLiteral("user")));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.filePath(QStringLiteral("templates")));
		QVERIFY(QDir().mkpath(m_directory.filePath(QStringLiteral("user"))));
		QVERIFY(storeDirectory({}));

		// the teacher watches both computers of the room
		const QJsonObject checked{{QStringLiteral("UI"),
								   QJsonObject{{QStringLiteral("CheckedNetworkObjects"),
												QJsonObject{{QStringLiteral("JsonStoreArray"),
															 QJsonArray{Room.toString(), Pc1.toString(), Pc2.toString()}}}}}}};
		QFile file(m_directory.filePath(QStringLiteral("user/TalvoMaster.json")));
		QVERIFY(file.open(QFile::WriteOnly) && file.write(QJsonDocument(checked).toJson()) > 0);
	}

	void cleanupTestCase()
	{
		m_master.reset();
	}

	void powerOnLooksUpMissingAddresses()
	{
		m_master = std::make_unique<TalvoMaster>(TalvoCore::instance());
		QTRY_COMPARE_WITH_TIMEOUT(m_master->allComputers().size(), 2, Timeout);
		QVERIFY(recordsWithoutMacAddress());

		auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory();
		QVERIFY(directory);
		QVERIFY(storeDirectory(AtClick));
		directory->update();
		QCOMPARE(directory->queryObjectAttribute(Pc1, NetworkObject::Attribute::MacAddress).toString(), AtClick);
		QCoreApplication::processEvents();
		// the console keeps the records it had: the address is in the directory only
		QVERIFY(recordsWithoutMacAddress());

		// the pool's only thread stays busy until the directory has changed again
		auto* pool = QThreadPool::globalInstance();
		const auto threads = pool->maxThreadCount();
		pool->setMaxThreadCount(1);
		QSemaphore started;
		QSemaphore release;
		pool->start([&]() {
			started.release();
			release.acquire();
		});
		// a failed check must not leave the program waiting for the pool at its end
		auto releasePool = qScopeGuard([&]() {
			release.release();
			pool->waitForDone(Timeout);
			pool->setMaxThreadCount(threads);
		});
		QVERIFY(started.tryAcquire(1, Timeout));

		const MessageRecorder recorder;
		auto* powerOn = m_master->mainWindow()->findChild<QToolBar*>(QStringLiteral("toolBar"))->findChild<QToolButton*>(
			QStringLiteral("PowerOn"));
		QVERIFY(powerOn);
		powerOn->click();

		// the computer without an address anywhere is named at the click already, and only it
		QStringList missing;
		for (const auto& text : recorder.texts(QtWarningMsg))
		{
			if (text.contains(QStringLiteral("no MAC address available for host")))
			{
				missing.append(text);
			}
		}
		QCOMPARE(missing.size(), 1);
		QVERIFY2(missing[0].contains(m_hosts[1]) && missing[0].contains(Pc2.toString()), qPrintable(missing[0]));

		QVERIFY(storeDirectory(Later));
		directory->update();
		QCOMPARE(directory->queryObjectAttribute(Pc1, NetworkObject::Attribute::MacAddress).toString(), Later);

		release.release();
		QVERIFY(pool->waitForDone(Timeout));
		for (const auto& text : recorder.texts(QtWarningMsg))
		{
			QVERIFY2(text.contains(QStringLiteral("invalid MAC address")) == false &&
						 text.contains(QStringLiteral("could not send")) == false,
					 qPrintable(text));
		}
	}

private:
	// the room with both computers, the first with the given MAC address
	bool storeDirectory(const QString& macAddress)
	{
		using Type = NetworkObject::Type;
		LocalDirectoryConfiguration(&TalvoCore::config())
			.setNetworkObjects(QJsonArray{NetworkObject(Type::Location, QStringLiteral("Room"), {}, {}, {}, Room).toJson(),
										  NetworkObject(Type::Host, QStringLiteral("PC1"), m_hosts[0], macAddress, {}, Pc1, Room).toJson(),
										  NetworkObject(Type::Host, QStringLiteral("PC2"), m_hosts[1], {}, {}, Pc2, Room).toJson()});
		ConfigurationManager manager;
		return manager.saveConfiguration();
	}

	bool recordsWithoutMacAddress() const
	{
		for (const auto& computer : m_master->allComputers())
		{
			if (computer->computer().macAddress().isEmpty() == false)
			{
				qWarning() << "the record of" << computer->computer().name() << "has the MAC address"
						   << computer->computer().macAddress();
				return false;
			}
		}
		return true;
	}

	QTemporaryDir m_directory;
	QStringList m_hosts;
	std::unique_ptr<TalvoMaster> m_master;

};


// The rig around it: the namespaces, the listener, and the console's run inside the sender's namespace.
class tst_MasterWakeOnLan : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		const auto result = m_rig.setUp();
		if (result == WakeOnLanRig::Result::Skipped)
		{
			QSKIP(qPrintable(m_rig.error()));
		}
		QVERIFY2(result == WakeOnLanRig::Result::Ready, qPrintable(m_rig.error()));
	}

	void powerOnFromDirectory()
	{
		// switched off: addresses of the rig that nothing answers
		const auto hosts = QStringList{m_rig.bridge().studentAddress(50), m_rig.bridge().studentAddress(51)};
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QLatin1String(InsideVariable), hosts.join(QLatin1Char(',')));
		environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		QProcess console;
		console.setProcessEnvironment(environment);
		console.setProcessChannelMode(QProcess::MergedChannels);
		console.start(m_rig.sender().launcher().first(), m_rig.sender().launcher().mid(1) + QStringList{QCoreApplication::applicationFilePath()});
		QVERIFY(console.waitForStarted());
		if (console.waitForFinished(InsideTimeout) == false)
		{
			console.kill();
			console.waitForFinished();
		}
		const auto output = console.readAll();
		QVERIFY2(console.exitStatus() == QProcess::NormalExit && console.exitCode() == 0, output.constData());

		// a packet after the console's shows that nothing else came before it
		CliSandbox cli({QStringLiteral("linux-platform"), QStringLiteral("powerswitch")});
		QVERIFY(cli.isValid());
		QCOMPARE(cli.run({QStringLiteral("power"), QStringLiteral("on"), Sentinel}, {}, m_rig.sender().launcher()).exitCode, 0);

		const auto expected = m_rig.datagrams(AtClickBytes) + m_rig.datagrams(SentinelBytes);
		QCOMPARE(m_rig.listener().takeDatagrams(int(expected.size())), expected);
	}

private:
	WakeOnLanRig m_rig;

};


int main(int argc, char** argv)
{
	if (qEnvironmentVariableIsSet(InsideVariable))
	{
		return runSandboxedTest<tst_MasterWakeOnLanInside, QApplication>(argc, argv, TalvoCore::Component::Master);
	}

	QCoreApplication application(argc, argv);
	tst_MasterWakeOnLan test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_MasterWakeOnLan.moc"
