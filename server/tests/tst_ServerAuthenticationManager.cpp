// The credential checks of the server: offered types, key file, log-on and token steps with their limits.
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "AuthenticationCredentials.h"
#include "SandboxedTestMain.h"
#include "ServerAuthenticationManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VariantArrayMessage.h"

Q_DECLARE_METATYPE(VncServerClient::AuthState)

namespace {

const QString KeyName = QStringLiteral("teachers");
constexpr int KeyWaitTimeout = 60000;
constexpr int KeyPollInterval = 50;
// the platform delays its answer to a failed log-on by seconds
constexpr int CheckTimeout = 30000;

// One step with a message made of the given values; replies land in the returned buffer.
QByteArray step(ServerAuthenticationManager& manager, VncServerClient& client, const QVariantList& values = {})
{
	QByteArray input;
	QBuffer writer(&input);
	writer.open(QIODevice::WriteOnly);
	VariantArrayMessage outgoing(&writer);
	for (const auto& value : values)
	{
		outgoing.write(value);
	}
	outgoing.send();

	QByteArray replies;
	QBuffer device(&replies);
	device.open(QIODevice::ReadWrite);
	device.write(input);
	device.seek(0);

	VariantArrayMessage message(&device);
	if (values.isEmpty() == false)
	{
		message.receive();
	}
	device.seek(device.size());
	manager.processAuthenticationMessage(&client, message);

	return replies.mid(input.size());
}

QVariant firstValue(const QByteArray& reply)
{
	QBuffer device;
	device.setData(reply);
	device.open(QIODevice::ReadOnly);
	VariantArrayMessage message(&device);
	if (message.receive() == false)
	{
		return {};
	}
	return message.read();
}

}


class tst_ServerAuthenticationManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_keys.isValid());
		TalvoCore::config().setPublicKeyBaseDir(m_keys.path());
		m_key = Crypto::PrivateKey::generate(2048);
		QVERIFY(QDir(m_keys.path()).mkpath(KeyName));
		QVERIFY(m_key.toPublicKey().toPEMFile(m_keys.filePath(KeyName + QStringLiteral("/key"))));
	}

	void cleanup()
	{
		TalvoCore::authenticationCredentials().setToken({});
	}

	void supportedAuthTypes_data()
	{
		QTest::addColumn<int>("method");
		QTest::addColumn<bool>("holdsToken");
		QTest::addColumn<QList<int>>("types");

		QTest::newRow("log-on") << int(TalvoCore::AuthenticationMethod::LogonAuthentication) << false << QList<int>{4};
		QTest::newRow("key file") << int(TalvoCore::AuthenticationMethod::KeyFileAuthentication) << false << QList<int>{3};
		QTest::newRow("key file and token") << int(TalvoCore::AuthenticationMethod::KeyFileAuthentication) << true
											<< QList<int>{3, 5};
	}

	void supportedAuthTypes()
	{
		QFETCH(int, method);
		QFETCH(bool, holdsToken);
		QFETCH(QList<int>, types);

		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod(method));
		if (holdsToken)
		{
			TalvoCore::authenticationCredentials().setToken(QByteArray(AuthenticationCredentials::TokenSize, 'T'));
		}

		ServerAuthenticationManager manager;
		QList<int> offered;
		for (const auto type : manager.supportedAuthTypes())
		{
			offered.append(int(type));
		}
		QCOMPARE(offered, types);
	}

	void token_data()
	{
		QTest::addColumn<bool>("holdsToken");
		QTest::addColumn<QByteArray>("presented");
		QTest::addColumn<VncServerClient::AuthState>("result");

		const QByteArray held(AuthenticationCredentials::TokenSize, 'T');
		QTest::newRow("held token") << true << held << VncServerClient::AuthState::Successful;
		QTest::newRow("other token") << true << QByteArray(AuthenticationCredentials::TokenSize, 'U')
									 << VncServerClient::AuthState::Failed;
		QTest::newRow("4096 bytes are compared") << true << QByteArray(4096, 'T') << VncServerClient::AuthState::Failed;
		QTest::newRow("4097 bytes") << true << QByteArray(4097, 'T') << VncServerClient::AuthState::Failed;
		QTest::newRow("no token held") << false << held << VncServerClient::AuthState::Failed;
	}

	void token()
	{
		QFETCH(bool, holdsToken);
		QFETCH(QByteArray, presented);
		QFETCH(VncServerClient::AuthState, result);

		if (holdsToken)
		{
			TalvoCore::authenticationCredentials().setToken(QByteArray(AuthenticationCredentials::TokenSize, 'T'));
		}

		ServerAuthenticationManager manager;
		QSignalSpy finished(&manager, &ServerAuthenticationManager::finished);
		VncServerClient client;
		client.setAuthType(RfbTalvoAuth::Type::Token);

		// the first step prompts for nothing and waits for the token
		QVERIFY(step(manager, client).isEmpty());
		QCOMPARE(client.authState(), VncServerClient::AuthState::Token);
		QCOMPARE(finished.count(), 0);

		step(manager, client, {presented});
		QCOMPARE(client.authState(), result);
		QCOMPARE(finished.count(), 1);
	}

	void keyFile_data()
	{
		QTest::addColumn<QString>("keyName");
		QTest::addColumn<int>("signatureSize");
		QTest::addColumn<VncServerClient::AuthState>("result");

		QTest::newRow("valid signature") << KeyName << 0 << VncServerClient::AuthState::Successful;
		QTest::newRow("name with slash") << QStringLiteral("tea/chers") << 0 << VncServerClient::AuthState::Failed;
		QTest::newRow("name with dot") << QStringLiteral("..") << 0 << VncServerClient::AuthState::Failed;
		QTest::newRow("name with blank") << QStringLiteral("tea chers") << 0 << VncServerClient::AuthState::Failed;
		QTest::newRow("empty name") << QString() << 0 << VncServerClient::AuthState::Failed;
		QTest::newRow("8192 bytes of signature") << KeyName << 8192 << VncServerClient::AuthState::Failed;
		QTest::newRow("8193 bytes of signature") << KeyName << 8193 << VncServerClient::AuthState::Failed;
	}

	void keyFile()
	{
		QFETCH(QString, keyName);
		QFETCH(int, signatureSize);
		QFETCH(VncServerClient::AuthState, result);

		ServerAuthenticationManager manager;
		QSignalSpy finished(&manager, &ServerAuthenticationManager::finished);
		VncServerClient client;
		client.setAuthType(RfbTalvoAuth::Type::KeyFile);

		const auto challenge = firstValue(step(manager, client)).toByteArray();
		QCOMPARE(challenge.size(), 128);
		QCOMPARE(client.authState(), VncServerClient::AuthState::Challenge);

		const auto signature = signatureSize > 0 ? QByteArray(signatureSize, 'S') : m_key.signMessage(challenge);
		step(manager, client, {keyName, signature});
		QCOMPARE(client.authState(), result);
		QCOMPARE(finished.count(), 1);
	}

	void logon_data()
	{
		QTest::addColumn<bool>("empty");

		QTest::newRow("empty encrypted password") << true;
		QTest::newRow("encrypted for another connection") << false;
	}

	void logon()
	{
		QFETCH(bool, empty);

		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::LogonAuthentication);
		ServerAuthenticationManager manager;
		QSignalSpy finished(&manager, &ServerAuthenticationManager::finished);
		VncServerClient client;
		client.setAuthType(RfbTalvoAuth::Type::Logon);

		// a step while no key is ready yet leaves the client waiting, without blocking
		QByteArray reply;
		const QDeadlineTimer deadline(KeyWaitTimeout);
		while ((reply = step(manager, client)).isEmpty() && deadline.hasExpired() == false)
		{
			QCOMPARE(client.authState(), VncServerClient::AuthState::Init);
			QCOMPARE(manager.pendingLogonHandshakes(), 1);
			QTest::qWait(KeyPollInterval);
		}
		QCOMPARE(client.authState(), VncServerClient::AuthState::Password);
		QCOMPARE(manager.pendingLogonHandshakes(), 0);
		const auto publicKey = Crypto::PublicKey::fromPEM(firstValue(reply).toString());
		QCOMPARE(publicKey.bitSize(), 4096);

		const auto encrypted = empty ? QByteArray() : m_key.toPublicKey().encrypt(QByteArrayLiteral("secret"));
		step(manager, client, {encrypted});
		QCOMPARE(client.authState(), VncServerClient::AuthState::Failed);
		QCOMPARE(finished.count(), 1);
	}

	void logonCheckRunsInBackground_data()
	{
		QTest::addColumn<QString>("username");

		QTest::newRow("name the platform refuses at once") << QString();
		QTest::newRow("account that does not exist") << QStringLiteral("talvo-no-such-user");
	}

	void logonCheckRunsInBackground()
	{
		QFETCH(QString, username);

		ServerAuthenticationManager manager;
		QSignalSpy finished(&manager, &ServerAuthenticationManager::finished);
		QSignalSpy ready(&manager, &ServerAuthenticationManager::logonCheckReady);
		VncServerClient client;
		prepareLogonPassword(client, username);

		// the password step returns at once and leaves the client waiting at Init
		step(manager, client, {m_key.toPublicKey().encrypt(QByteArrayLiteral("secret"))});
		QCOMPARE(client.authState(), VncServerClient::AuthState::Init);
		QCOMPARE(manager.pendingLogonChecks(), 1);
		QCOMPARE(finished.count(), 0);

		// until the result is there, further steps keep it waiting and send nothing
		QVERIFY(ready.wait(CheckTimeout));
		QCOMPARE(ready.count(), 1);
		QCOMPARE(ready.at(0).at(0).value<VncServerClient*>(), &client);
		QCOMPARE(manager.pendingLogonChecks(), 0);

		QVERIFY(step(manager, client).isEmpty());
		QCOMPARE(client.authState(), VncServerClient::AuthState::Failed);
		QCOMPARE(finished.count(), 1);
	}

	void pendingLogonChecksAreBounded()
	{
		ServerAuthenticationManager manager;
		QSignalSpy ready(&manager, &ServerAuthenticationManager::logonCheckReady);
		const auto encrypted = m_key.toPublicKey().encrypt(QByteArrayLiteral("secret"));

		// results arrive through the event loop, which does not run here: every check stays pending
		std::vector<std::unique_ptr<VncServerClient>> clients;
		for (int i = 0; i < ServerAuthenticationManager::MaximumPendingLogonChecks; ++i)
		{
			clients.push_back(std::make_unique<VncServerClient>());
			prepareLogonPassword(*clients.back(), QString());
			step(manager, *clients.back(), {encrypted});
			QCOMPARE(clients.back()->authState(), VncServerClient::AuthState::Init);
		}
		QCOMPARE(manager.pendingLogonChecks(), ServerAuthenticationManager::MaximumPendingLogonChecks);

		VncServerClient refused;
		QSignalSpy finished(&manager, &ServerAuthenticationManager::finished);
		prepareLogonPassword(refused, QString());
		step(manager, refused, {encrypted});
		QCOMPARE(refused.authState(), VncServerClient::AuthState::Failed);
		QCOMPARE(finished.count(), 1);

		// clients that go while their check runs: the results find nobody
		clients.erase(clients.begin(), clients.begin() + 2);
		QTRY_COMPARE_WITH_TIMEOUT(manager.pendingLogonChecks(), 0, CheckTimeout);
		QCOMPARE(ready.count(), ServerAuthenticationManager::MaximumPendingLogonChecks - 2);

		// the bound is free again
		VncServerClient later;
		prepareLogonPassword(later, QString());
		step(manager, later, {encrypted});
		QCOMPARE(later.authState(), VncServerClient::AuthState::Init);
		QCOMPARE(manager.pendingLogonChecks(), 1);
	}

private:
	// A client at the password step, holding the test key instead of a per-connection one.
	void prepareLogonPassword(VncServerClient& client, const QString& username)
	{
		client.setAuthType(RfbTalvoAuth::Type::Logon);
		client.setUsername(username);
		client.setPrivateKey(m_key);
		client.setAuthState(VncServerClient::AuthState::Password);
	}

	QTemporaryDir m_keys;
	Crypto::PrivateKey m_key;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ServerAuthenticationManager>(argc, argv);
}

#include "tst_ServerAuthenticationManager.moc"
