// The console's handle on a computer against a relay standing in for its server, its list and the list model base.
#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "AuthenticationProxy.h"
#include "ComputerControlInterface.h"
#include "ComputerListModel.h"
#include "ConnectionTestSupport.h"
#include "FeatureMessage.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VncConnection.h"

using namespace ConnectionTestSupport;

namespace {

constexpr int StateTimeout = 20000;
constexpr int FeatureCommand = 5;

using State = ComputerControlInterface::State;

class CountingProxy : public AuthenticationProxy
{
public:
	explicit CountingProxy(int* deletions) :
		m_deletions(deletions)
	{
	}

	~CountingProxy() override
	{
		++*m_deletions;
	}

	RfbTalvoAuth::Type initCredentials() override
	{
		return RfbTalvoAuth::Type::Invalid;
	}

private:
	int* m_deletions;

};

class TestListModel : public ComputerListModel
{
public:
	using ComputerListModel::ComputerListModel;

	int rowCount(const QModelIndex& parent = {}) const override
	{
		return parent.isValid() ? 0 : 2;
	}

	QVariant data(const QModelIndex& index, int role) const override
	{
		Q_UNUSED(index)
		Q_UNUSED(role)
		return {};
	}
};

bool hasRepeatedState(const QList<State>& states)
{
	for (int i = 1; i < states.size(); ++i)
	{
		if (states.at(i) == states.at(i - 1))
		{
			return true;
		}
	}
	return false;
}

}


class tst_ComputerControlInterface : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_vncServer.start());
		QVERIFY(m_relay.startForToken(m_vncServer.port()));
	}

	void reachesConnected_data()
	{
		QTest::addColumn<bool>("portInHostAddress");

		QTest::newRow("port in the host address") << true;
		QTest::newRow("constructor port wins over the host address") << false;
	}

	void reachesConnected()
	{
		QFETCH(bool, portInHostAddress);

		const auto hostAddress = QStringLiteral("127.0.0.1:%1").arg(portInHostAddress ? m_relay.port() : freeLoopbackPort());
		ComputerControlInterface computer(Computer(QUuid::createUuid(), QStringLiteral("pc01"), hostAddress),
										  portInHostAddress ? -1 : m_relay.port());

		QList<State> states;
		connect(&computer, &ComputerControlInterface::stateChanged, this, [&]() {
			states.append(computer.state());
		});
		QSignalSpy framebufferUpdated(&computer, &ComputerControlInterface::framebufferUpdated);

		computer.start(QSize(64, 48), ComputerControlInterface::UpdateMode::Thumbnails);
		QVERIFY(computer.connection() != nullptr);

		QTRY_COMPARE_WITH_TIMEOUT(computer.state(), State::Connected, StateTimeout);
		QVERIFY(framebufferUpdated.wait(StateTimeout) || framebufferUpdated.isEmpty() == false);
		QTRY_COMPARE_WITH_TIMEOUT(computer.scaledFramebuffer().size(), QSize(64, 48), StateTimeout);
		QCOMPARE(computer.framebuffer().size(), QSize(PatternWidth, PatternHeight));
		QCOMPARE(computer.screenSize(), QSize(PatternWidth, PatternHeight));
		QVERIFY(computer.hasValidFramebuffer());

		QCOMPARE(states.value(0), State::Connecting);
		QCOMPARE(states.last(), State::Connected);
		QVERIFY2(hasRepeatedState(states) == false, qPrintable(QDebug::toString(states)));

		computer.stop();
		QCOMPARE(computer.state(), State::Disconnected);
		QCOMPARE(computer.connection(), nullptr);
		QVERIFY(computer.framebuffer().isNull());
		QVERIFY(computer.isMessageQueueEmpty());
	}

	void dropsFeatureMessagesWhileNotConnected()
	{
		ComputerControlInterface computer(Computer({}, {}, QStringLiteral("127.0.0.1")), m_relay.port());

		const auto beforeStart = QUuid::createUuid();
		const auto whileConnecting = QUuid::createUuid();
		const auto whileConnected = QUuid::createUuid();

		computer.sendFeatureMessage(FeatureMessage(beforeStart, FeatureCommand));
		computer.start(QSize(32, 24), ComputerControlInterface::UpdateMode::Thumbnails);
		QVERIFY(computer.state() != State::Connected);
		computer.sendFeatureMessage(FeatureMessage(whileConnecting, FeatureCommand));
		QVERIFY(computer.isMessageQueueEmpty());

		QTRY_COMPARE_WITH_TIMEOUT(computer.state(), State::Connected, StateTimeout);
		computer.sendFeatureMessage(FeatureMessage(whileConnected, FeatureCommand));

		const auto line = [](const QUuid& uid) {
			return QStringLiteral("%1 %2").arg(uid.toString(QUuid::WithoutBraces)).arg(FeatureCommand);
		};
		QTRY_VERIFY_WITH_TIMEOUT(m_relay.featureMessages().contains(line(whileConnected)), StateTimeout);
		QVERIFY(m_relay.featureMessages().contains(line(beforeStart)) == false);
		QVERIFY(m_relay.featureMessages().contains(line(whileConnecting)) == false);
	}

	void accessControlFailureStaysUntilNextAttempt()
	{
		ComputerControlInterface computer(Computer({}, {}, QStringLiteral("127.0.0.1")), m_relay.port());
		computer.start(QSize(32, 24), ComputerControlInterface::UpdateMode::Thumbnails);
		QTRY_COMPARE_WITH_TIMEOUT(computer.state(), State::Connected, StateTimeout);

		QSignalSpy detailsChanged(&computer, &ComputerControlInterface::accessControlDetailsChanged);
		QSignalSpy stateChanged(&computer, &ComputerControlInterface::stateChanged);
		computer.setAccessControlFailed(QStringLiteral("denied by rule"));
		QCOMPARE(detailsChanged.count(), 1);
		QCOMPARE(stateChanged.count(), 1);
		QCOMPARE(computer.accessControlDetails(), QStringLiteral("denied by rule"));

		// the stopped connection reports Disconnected, which does not hide the denial
		QTRY_VERIFY_WITH_TIMEOUT(computer.connection()->vncConnection()->isRunning() == false, StateTimeout);
		QCoreApplication::processEvents();
		QCOMPARE(computer.state(), State::AccessControlFailed);

		computer.restartConnection();
		QTRY_COMPARE_WITH_TIMEOUT(computer.state(), State::Connected, StateTimeout);
	}

	void serverVersionAndModeAdaptConnection_data()
	{
		using Mode = ComputerControlInterface::UpdateMode;
		using Quality = VncConnectionConfiguration::Quality;
		using Version = TalvoCore::ApplicationVersion;

		QTest::addColumn<Mode>("mode");
		QTest::addColumn<Version>("version");
		QTest::addColumn<Quality>("quality");
		QTest::addColumn<int>("interval");
		QTest::addColumn<bool>("manualPacing");
		QTest::addColumn<bool>("copyPresentedImage");
		QTest::addColumn<bool>("noFramebufferUpdates");

		QTest::newRow("old server: highest quality, paced by polling")
			<< Mode::Thumbnails << Version::Version_4_6 << Quality::Highest << 1000 << true << false << false;
		QTest::newRow("unanswered version query: like an old server")
			<< Mode::Thumbnails << Version::Unknown << Quality::Highest << 1000 << true << false << false;
		QTest::newRow("4.7: still highest quality, server paces")
			<< Mode::Thumbnails << Version::Version_4_7 << Quality::Highest << 1000 << false << false << false;
		QTest::newRow("4.8 thumbnails: configured thumbnail quality")
			<< Mode::ThumbnailsNoPing << Version::Version_4_8 << Quality::Medium << 1000 << false << false << false;
		QTest::newRow("4.8 background: lowest, every 5 s")
			<< Mode::Background << Version::Version_4_8 << Quality::Lowest << 5000 << false << false << false;
		QTest::newRow("4.8 remote view: copied image, no interval")
			<< Mode::Realtime << Version::Version_4_8 << Quality::Highest << -1 << false << true << false;
		QTest::newRow("4.8 on request: no updates of its own")
			<< Mode::OnRequest << Version::Version_4_8 << Quality::Lowest << -1 << false << false << true;
	}

	void serverVersionAndModeAdaptConnection()
	{
		QFETCH(ComputerControlInterface::UpdateMode, mode);
		QFETCH(TalvoCore::ApplicationVersion, version);
		QFETCH(VncConnectionConfiguration::Quality, quality);
		QFETCH(int, interval);
		QFETCH(bool, manualPacing);
		QFETCH(bool, copyPresentedImage);
		QFETCH(bool, noFramebufferUpdates);

		// nothing listens there: the settings are handed to the connection whatever its state
		ComputerControlInterface computer(Computer({}, {}, QStringLiteral("127.0.0.1")), freeLoopbackPort());
		computer.start(QSize(32, 24), mode);
		computer.setServerVersion(version);

		auto* connection = computer.connection()->vncConnection();
		QCOMPARE(connection->quality(), quality);
		QCOMPARE(connection->framebufferUpdateInterval(), interval);
		QCOMPARE(connection->isControlFlagSet(VncConnection::ControlFlag::ManualUpdatePacing), manualPacing);
		QCOMPARE(connection->isControlFlagSet(VncConnection::ControlFlag::CopyPresentedImage), copyPresentedImage);
		QCOMPARE(connection->isControlFlagSet(VncConnection::ControlFlag::NoFramebufferUpdates), noFramebufferUpdates);
		QCOMPARE(connection->isControlFlagSet(VncConnection::ControlFlag::NoHostPing),
				 mode == ComputerControlInterface::UpdateMode::ThumbnailsNoPing ||
				 mode == ComputerControlInterface::UpdateMode::OnRequest);
	}

	void unusableHostAddress_data()
	{
		QTest::addColumn<QString>("hostAddress");
		QTest::addColumn<QString>("warning");

		QTest::newRow("empty") << QString() << "computer host address is empty!";
		QTest::newRow("port out of range") << "pc01:99999" << "invalid computer host address \"pc01:99999\"";
		QTest::newRow("mapped IPv4 spelled wrong") << "::ffff:10x0x0x5"
												   << "invalid computer host address \"::ffff:10x0x0x5\"";
	}

	void unusableHostAddress()
	{
		QFETCH(QString, hostAddress);
		QFETCH(QString, warning);

		int proxyDeletions = 0;
		ComputerControlInterface computer(Computer(QUuid::createUuid(), QStringLiteral("nameless"), hostAddress));
		QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
		computer.start(QSize(32, 24), ComputerControlInterface::UpdateMode::Thumbnails, new CountingProxy(&proxyDeletions));

		QCOMPARE(computer.connection(), nullptr);
		QCOMPARE(computer.state(), State::Disconnected);
		QCOMPARE(proxyDeletions, 1);
		computer.sendFeatureMessage(FeatureMessage(QUuid::createUuid(), FeatureCommand));
		QVERIFY(computer.isMessageQueueEmpty());
		QVERIFY(computer.framebuffer().isNull());
		QCOMPARE(computer.screenSize(), QSize(-1, -1));
		QCOMPARE(computer.hasValidFramebuffer(), false);
	}

	void computerName_data()
	{
		QTest::addColumn<int>("nameSource");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("loginName");
		QTest::addColumn<QString>("expected");

		QTest::newRow("default: name") << 0 << "pc01" << "" << "pc01";
		QTest::newRow("default without name: host address") << 0 << "" << "" << "10.0.0.1";
		QTest::newRow("host address") << 1 << "pc01" << "" << "10.0.0.1";
		QTest::newRow("session client name unknown: name") << 3 << "pc01" << "" << "pc01";
		QTest::newRow("session client name unknown, no name: host address") << 3 << "" << "" << "10.0.0.1";
		QTest::newRow("user login name") << 7 << "pc01" << "jane" << "jane";
		QTest::newRow("out of range behaves like default") << 9 << "pc01" << "jane" << "pc01";
	}

	void computerName()
	{
		QFETCH(int, nameSource);
		QFETCH(QString, name);
		QFETCH(QString, loginName);
		QFETCH(QString, expected);

		TalvoCore::config().setComputerNameSource(Computer::NameSource(nameSource));
		ComputerControlInterface computer(Computer({}, name, QStringLiteral("10.0.0.1")));
		TalvoCore::config().setComputerNameSource(Computer::NameSource::Default);

		computer.setUserInformation(loginName, QStringLiteral("Jane Doe"));
		QCOMPARE(computer.computerName(), expected);
	}

	void propertyStore()
	{
		ComputerControlInterface computer;
		QSignalSpy changed(&computer, &ComputerControlInterface::propertyChanged);

		computer.setProperty(QUuid(), 1);
		QCOMPARE(changed.count(), 0);

		const auto uid = QUuid::createUuid();
		QVERIFY(computer.queryProperty(uid).isValid() == false);
		computer.setProperty(uid, 7);
		computer.setProperty(uid, 7);
		QCOMPARE(changed.count(), 2);
		QCOMPARE(computer.queryProperty(uid).toInt(), 7);
	}

	void removeLocalHostInterfaces_data()
	{
		QTest::addColumn<QStringList>("hosts");
		QTest::addColumn<QStringList>("remaining");

		QTest::newRow("loopback forms go, remote stays")
			<< QStringList{QStringLiteral("localhost:11100"), QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.10")}
			<< QStringList{QStringLiteral("192.0.2.10")};
		QTest::newRow("order kept") << QStringList{QStringLiteral("192.0.2.11"), QStringLiteral("::1"), QStringLiteral("192.0.2.10:5900")}
									<< QStringList{QStringLiteral("192.0.2.11"), QStringLiteral("192.0.2.10:5900")};
	}

	void removeLocalHostInterfaces()
	{
		QFETCH(QStringList, hosts);
		QFETCH(QStringList, remaining);

		ComputerControlInterfaceList computers;
		for (const auto& host : hosts)
		{
			computers.append(ComputerControlInterface::Pointer::create(Computer({}, {}, host)));
		}
		const auto original = computers;

		computers.removeLocalHostInterfaces();

		QStringList remainingHosts;
		for (const auto& computer : std::as_const(computers))
		{
			remainingHosts.append(computer->computer().hostAddress());
		}
		QCOMPARE(remainingHosts, remaining);
		QCOMPARE(original.size(), hosts.size());
	}

	void debugForms()
	{
		ComputerControlInterfaceList computers;
		computers.append(ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("a"))));
		computers.append(ComputerControlInterface::Pointer());
		computers.append(ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("b"))));

		QString text;
		QDebug(&text).nospace() << computers;
		QCOMPARE(text, QStringLiteral("[a,b]"));

		text.clear();
		QDebug(&text) << ComputerControlInterface::Pointer();
		QCOMPARE(text.trimmed(), QString());
	}

	void listModelFlags()
	{
		TestListModel model;
		const auto valid = model.flags(model.index(0, 0));
		const auto invalid = model.flags(QModelIndex());

		QVERIFY(valid.testFlag(Qt::ItemIsDragEnabled));
		QVERIFY(valid.testFlag(Qt::ItemIsDropEnabled) == false);
		QVERIFY(valid.testFlag(Qt::ItemIsSelectable));
		QVERIFY(invalid.testFlag(Qt::ItemIsDropEnabled));
		QVERIFY(invalid.testFlag(Qt::ItemIsDragEnabled) == false);
		QCOMPARE(model.supportedDragActions(), Qt::DropActions(Qt::MoveAction));
		QCOMPARE(model.supportedDropActions(), Qt::DropActions(Qt::MoveAction));
		QCOMPARE(model.sortOrder(), ComputerListModel::SortOrder::ComputerAndUserName);
	}

private:
	TestVncServer m_vncServer;
	TestRelay m_relay;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ComputerControlInterface>(argc, argv);
}

#include "tst_ComputerControlInterface.moc"
