// The authenticated connection against a relay that speaks security type 40: each authentication
// type, the framebuffer behind it, feature messages both ways, and an authentication proxy.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "AuthenticationProxy.h"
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
constexpr int StopTimeout = 5000;
const QString KeyName = QStringLiteral("test-key");
const QString LogonUser = QStringLiteral("pupil");
const QByteArray LogonPassword = QByteArrayLiteral("s3cret-Pa55");

enum class Credentials {
	Token,
	WrongToken,
	Key,
	ForeignKey,
	Logon,
	WrongPassword
};


// Answers the handshake on behalf of a remote caller, or keeps it waiting.
class TestProxy : public AuthenticationProxy
{
public:
	TestProxy(RfbTalvoAuth::Type type, const AuthenticationCredentials& credentials, bool keepWaiting) :
		m_type(type),
		m_supplied(credentials),
		m_keepWaiting(keepWaiting)
	{
	}

	RfbTalvoAuth::Type initCredentials() override
	{
		m_typesKnownWhenAsked = authTypes().isEmpty() == false;

		if (m_keepWaiting)
		{
			// a caller that never answers; only the connection's stop may end this early
			waitFor([]() { return false; });
			return RfbTalvoAuth::Type::Invalid;
		}

		setCredentials(m_supplied);
		return m_type;
	}

	std::atomic<bool> m_typesKnownWhenAsked{false};

private:
	const RfbTalvoAuth::Type m_type;
	const AuthenticationCredentials m_supplied;
	const bool m_keepWaiting;

};

}

Q_DECLARE_METATYPE(Credentials)


class tst_TalvoConnection : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_vncServer.start());
		QVERIFY(m_keys.create());
		m_token = Crypto::randomBytes(AuthenticationCredentials::TokenSize);
		QCOMPARE(m_token.size(), AuthenticationCredentials::TokenSize);
	}

	void cleanup()
	{
		TalvoCore::authenticationCredentials() = AuthenticationCredentials();
		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::LogonAuthentication);
	}

	void authenticates_data()
	{
		QTest::addColumn<QString>("offeredTypes");
		QTest::addColumn<bool>("keyFileMethod");
		QTest::addColumn<Credentials>("credentials");
		QTest::addColumn<bool>("viaProxy");
		QTest::addColumn<bool>("succeeds");
		QTest::addColumn<int>("chosenType");

		QTest::newRow("token, though logon is preferred") << "5" << false << Credentials::Token << false << true << 5;
		QTest::newRow("wrong token") << "5" << false << Credentials::WrongToken << false << false << 5;
		QTest::newRow("key file preferred among logon and key file") << "4,3" << true << Credentials::Key << false << true << 3;
		QTest::newRow("key of another pair") << "3" << true << Credentials::ForeignKey << false << false << 3;
		QTest::newRow("logon preferred among key file and logon") << "3,4" << false << Credentials::Logon << false << true << 4;
		QTest::newRow("wrong logon password") << "4" << false << Credentials::WrongPassword << false << false << 4;
		QTest::newRow("logon through a proxy") << "5,4" << false << Credentials::Logon << true << true << 4;
		QTest::newRow("token through a proxy") << "4,5" << false << Credentials::Token << true << true << 5;
	}

	void authenticates()
	{
		QFETCH(QString, offeredTypes);
		QFETCH(bool, keyFileMethod);
		QFETCH(Credentials, credentials);
		QFETCH(bool, viaProxy);
		QFETCH(bool, succeeds);
		QFETCH(int, chosenType);

		TestRelay relay;
		QVERIFY(relay.start(m_vncServer.port(), relayOptions(offeredTypes), m_token, LogonPassword));

		TalvoCore::config().setAuthenticationMethod(keyFileMethod ? TalvoCore::AuthenticationMethod::KeyFileAuthentication
																  : TalvoCore::AuthenticationMethod::LogonAuthentication);

		auto* connection = new TalvoConnection;
		TestProxy* proxy = nullptr;
		if (viaProxy)
		{
			proxy = new TestProxy(RfbTalvoAuth::Type(chosenType), makeCredentials(credentials), false);
			connection->setAuthenticationProxy(proxy);
		}
		else
		{
			TalvoCore::authenticationCredentials() = makeCredentials(credentials);
		}

		auto* vncConnection = connection->vncConnection();
		QSignalSpy vncConnectionDestroyed(vncConnection, &QObject::destroyed);
		QSignalSpy connectionDestroyed(connection, &QObject::destroyed);

		QList<FeatureMessage> received;
		connect(connection, &TalvoConnection::featureMessageReceived, this, [&received](const FeatureMessage& message) {
			received.append(message);
		});

		vncConnection->setHost(QStringLiteral("127.0.0.1"));
		vncConnection->setPort(relay.port());
		vncConnection->setUseRemoteCursor(true);
		vncConnection->start();

		if (succeeds)
		{
			QTRY_COMPARE_WITH_TIMEOUT(vncConnection->state(), VncConnection::State::Connected, StateTimeout);
			QTRY_COMPARE_WITH_TIMEOUT(relay.lines().filter(QStringLiteral("authenticated %1").arg(chosenType)).size(), 1,
									  StateTimeout);
			if (credentials == Credentials::Logon)
			{
				QVERIFY(relay.hasLine(QStringLiteral("authenticated %1 %2").arg(chosenType).arg(LogonUser)));
			}
			QTRY_VERIFY_WITH_TIMEOUT(showsTestPattern(vncConnection->image()), StateTimeout);

			const auto featureUid = QUuid::createUuid();
			connection->sendFeatureMessage(FeatureMessage(featureUid, EchoCommand).addArgument(1, QStringLiteral("hello")));
			QTRY_VERIFY_WITH_TIMEOUT(received.isEmpty() == false, StateTimeout);
			QCOMPARE(received.first().featureUid(), featureUid);
			QCOMPARE(received.first().command(), EchoCommand);
			QCOMPARE(received.first().argument(1).toString(), QStringLiteral("hello"));
			QCOMPARE(received.first().argument(EchoArgument).toString(), QStringLiteral("relayed"));
			QVERIFY(relay.featureMessages().contains(QStringLiteral("%1 %2").arg(featureUid.toString(QUuid::WithoutBraces))
																	  .arg(EchoCommand)));
		}
		else
		{
			QTRY_COMPARE_WITH_TIMEOUT(vncConnection->state(), VncConnection::State::AuthenticationFailed, StateTimeout);
			QVERIFY(relay.lines().filter(QStringLiteral("authenticated")).isEmpty());
		}

		if (proxy != nullptr)
		{
			QCOMPARE(proxy->authTypes().size(), offeredTypes.count(QLatin1Char(',')) + 1);
			QVERIFY(proxy->m_typesKnownWhenAsked);
		}

		connection->stopAndDeleteLater();
		QVERIFY(vncConnectionDestroyed.wait(StopTimeout));
		QTRY_COMPARE_WITH_TIMEOUT(connectionDestroyed.count(), 1, StopTimeout);
	}

	// A proxy whose caller never answers must not keep the connection thread alive after a stop.
	void stopWakesWaitingProxy()
	{
		TestRelay relay;
		QVERIFY(relay.start(m_vncServer.port(), relayOptions(QStringLiteral("4,5")), m_token, LogonPassword));

		auto* connection = new TalvoConnection;
		auto* proxy = new TestProxy(RfbTalvoAuth::Type::Logon, {}, true);
		connection->setAuthenticationProxy(proxy);
		auto* vncConnection = connection->vncConnection();
		QSignalSpy destroyed(vncConnection, &QObject::destroyed);

		vncConnection->setHost(QStringLiteral("127.0.0.1"));
		vncConnection->setPort(relay.port());
		vncConnection->start();

		QVERIFY(proxy->waitForAuthTypes());
		QCOMPARE(proxy->authTypes(), (RfbTalvoAuth::Types{RfbTalvoAuth::Type::Logon, RfbTalvoAuth::Type::Token}));

		QElapsedTimer timer;
		timer.start();
		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
		QVERIFY2(timer.elapsed() < StopTimeout, qPrintable(QString::number(timer.elapsed())));
	}

	// Reported through the proxy, so that a waiting caller learns of it at once.
	void invalidOfferFailsProxy()
	{
		TestRelay relay;
		QVERIFY(relay.start(m_vncServer.port(), relayOptions(QStringLiteral("5,0")), m_token, LogonPassword));

		auto* connection = new TalvoConnection;
		auto* proxy = new TestProxy(RfbTalvoAuth::Type::Token, makeCredentials(Credentials::Token), false);
		connection->setAuthenticationProxy(proxy);
		auto* vncConnection = connection->vncConnection();
		QSignalSpy destroyed(vncConnection, &QObject::destroyed);

		vncConnection->setHost(QStringLiteral("127.0.0.1"));
		vncConnection->setPort(relay.port());
		vncConnection->start();

		QTRY_COMPARE_WITH_TIMEOUT(vncConnection->state(), VncConnection::State::AuthenticationFailed, StateTimeout);
		QVERIFY(proxy->hasFailed());
		QCOMPARE(proxy->waitForAuthTypes(0), false);

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	// The connection is dropped and made again; nothing else of the console is affected.
	void unknownServerMessageReconnects()
	{
		TestRelay relay;
		QVERIFY(relay.start(m_vncServer.port(), relayOptions(QStringLiteral("5")), m_token, LogonPassword));
		TalvoCore::authenticationCredentials() = makeCredentials(Credentials::Token);

		auto* connection = new TalvoConnection;
		auto* vncConnection = connection->vncConnection();
		QSignalSpy destroyed(vncConnection, &QObject::destroyed);

		QMutex statesMutex;
		QList<VncConnection::State> states;
		connect(vncConnection, &VncConnection::stateChanged, vncConnection, [&]() {
			QMutexLocker locker(&statesMutex);
			states.append(vncConnection->state());
		}, Qt::DirectConnection);
		const auto recordedStates = [&]() {
			QMutexLocker locker(&statesMutex);
			return states;
		};

		vncConnection->setHost(QStringLiteral("127.0.0.1"));
		vncConnection->setPort(relay.port());
		vncConnection->start();
		QTRY_COMPARE_WITH_TIMEOUT(vncConnection->state(), VncConnection::State::Connected, StateTimeout);

		connection->sendFeatureMessage(FeatureMessage(QUuid::createUuid(), UnknownMessageCommand));

		const QList<VncConnection::State> expected{VncConnection::State::Connecting, VncConnection::State::Connected,
												   VncConnection::State::Disconnected, VncConnection::State::Connecting,
												   VncConnection::State::Connected};
		QTRY_COMPARE_WITH_TIMEOUT(recordedStates(), expected, StateTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(relay.lines().filter(QStringLiteral("authenticated")).size(), 2, StateTimeout);

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	void featureMessagesOnlyWhileConnected()
	{
		auto* connection = new TalvoConnection;
		QSignalSpy destroyed(connection->vncConnection(), &QObject::destroyed);

		connection->sendFeatureMessage(FeatureMessage(QUuid::createUuid(), EchoCommand));
		QVERIFY(connection->vncConnection()->isEventQueueEmpty());

		// a connection whose thread never ran goes through the event loop
		connection->stopAndDeleteLater();
		QCOMPARE(connection->vncConnection(), nullptr);
		QVERIFY(destroyed.wait(StopTimeout));
	}

private:
	QStringList relayOptions(const QString& offeredTypes) const
	{
		return {QStringLiteral("--types"), offeredTypes,
				QStringLiteral("--public-key"), KeyName + QLatin1Char('=') + m_keys.publicKeyFile(),
				QStringLiteral("--logon-user"), LogonUser};
	}

	AuthenticationCredentials makeCredentials(Credentials credentials) const
	{
		AuthenticationCredentials result;
		switch (credentials)
		{
		case Credentials::Token:
			result.setToken(m_token);
			break;
		case Credentials::WrongToken:
			result.setToken(Crypto::randomBytes(AuthenticationCredentials::TokenSize));
			break;
		case Credentials::Key:
			result.setPrivateKey(m_keys.key());
			result.setAuthenticationKeyName(KeyName);
			break;
		case Credentials::ForeignKey:
			result.setPrivateKey(m_keys.foreignKey());
			result.setAuthenticationKeyName(KeyName);
			break;
		case Credentials::Logon:
			result.setLogonUsername(LogonUser);
			result.setLogonPassword(LogonPassword);
			break;
		case Credentials::WrongPassword:
			result.setLogonUsername(LogonUser);
			result.setLogonPassword(QByteArrayLiteral("guess"));
			break;
		}
		return result;
	}

	TestVncServer m_vncServer;
	KeyFixture m_keys;
	QByteArray m_token;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_TalvoConnection>(argc, argv);
}

#include "tst_TalvoConnection.moc"
