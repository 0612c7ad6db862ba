// The foreign VNC server plugin: what it tells talvo-server, its encrypted password and its upgrade.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include "ConfigurationPassword.h"
#include "ForeignVncTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace ForeignVncTest;

namespace {

const QString Group = QStringLiteral("ForeignVncServer");
const QString PortKey = QStringLiteral("ServerPort");
const QString PasswordKey = QStringLiteral("Password");

bool isHex(const QString& text)
{
	static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
	return hex.match(text).hasMatch();
}

}


class tst_ForeignVncServer : public QObject
{
	Q_OBJECT
public:
	explicit tst_ForeignVncServer(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(plugin(), qPrintable(pluginFilePath()));
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(PortKey, Group);
		TalvoCore::config().removeValue(PasswordKey, Group);
	}

	void identity()
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(pluginObject());
		auto* server = plugin();
		QVERIFY(pluginInterface);

		QPluginLoader loader(pluginFilePath());
		QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
				 QStringLiteral("io.talvo.Talvo.Plugins.ForeignVncServer"));
		QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("ForeignVncServer"));
		QCOMPARE(loader.instance(), pluginObject());

		QCOMPARE(pluginInterface->description(), QStringLiteral("Foreign VNC server"));
		QCOMPARE(pluginInterface->vendor(), QStringLiteral("Brantholm"));
		QVERIFY(pluginInterface->copyright().isEmpty() == false);
		QCOMPARE(pluginInterface->flags(), Plugin::Flags(Plugin::PluginFlag::NoFlags));
		QVERIFY(server->sessionTypes().isEmpty());

		for (const auto& key : {PortKey, PasswordKey})
		{
			const auto* property = Configuration::Property::find(&TalvoCore::config(), key, Group);
			QVERIFY(property);
			QCOMPARE(property->flags(), Configuration::Property::Flags(Configuration::Property::Flag::Standard));
		}
	}

	void defaults()
	{
		const MessageRecorder recorder;
		QCOMPARE(plugin()->requiredPort(), 5900);
		QVERIFY(plugin()->requiredPassword().isEmpty());
		// nothing stored is no password, not a failed decryption
		QCOMPARE(recorder.texts(QtCriticalMsg), QStringList());
	}

	void requiredPort_data()
	{
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<int>("port");

		QTest::newRow("number") << QVariant(5901) << 5901;
		QTest::newRow("text as read from a settings file") << QVariant(QStringLiteral("6000")) << 6000;
		QTest::newRow("below the spin box range") << QVariant(80) << 80;
		QTest::newRow("above the port range") << QVariant(70000) << 70000;
		QTest::newRow("no number") << QVariant(QStringLiteral("port")) << 0;
	}

	void requiredPort()
	{
		QFETCH(QVariant, stored);
		QFETCH(int, port);

		TalvoCore::config().setValue(PortKey, stored, Group);
		QCOMPARE(plugin()->requiredPort(), port);
	}

	void passwordRoundTrip_data()
	{
		QTest::addColumn<QByteArray>("password");

		QTest::newRow("eight characters") << QByteArrayLiteral("Xq7#pL2m");
		QTest::newRow("non-ASCII") << QString(QStringLiteral("pässwört")).toUtf8();
		QTest::newRow("one character") << QByteArrayLiteral("x");
	}

	void passwordRoundTrip()
	{
		QFETCH(QByteArray, password);

		auto& config = TalvoCore::config();
		config.setValue(PasswordKey, Configuration::Password::fromPlainText(password).encrypted(), Group);
		QVERIFY(config.store()->flush(&config));

		// the settings file holds the encrypted text only, made with the configuration key
		QFile file(m_environment->systemSettingsFile());
		QVERIFY(file.open(QFile::ReadOnly));
		QByteArrayList values;
		for (const auto& line : file.readAll().split('\n'))
		{
			if (line.startsWith("Password="))
			{
				values.append(line.mid(int(qstrlen("Password="))));
			}
		}
		QCOMPARE(values.size(), 1);
		const auto stored = QString::fromLatin1(values.first());
		QVERIFY(isHex(stored));
		Crypto::SecureArray decrypted;
		QVERIFY(Crypto::PrivateKey::fromPEMFile(sandboxedConfigurationKeyFile(*m_environment)).decrypt(QByteArray::fromHex(stored.toLatin1()),
																					 &decrypted));
		QCOMPARE(decrypted.toByteArray(), password);

		QCOMPARE(plugin()->requiredPassword().toByteArray(), password);
	}

	void undecryptablePassword()
	{
		TalvoCore::config().setValue(PasswordKey, QStringLiteral("00ff00ff"), Group);
		QTest::ignoreMessage(QtCriticalMsg, "failed to decrypt password!");
		QTest::ignoreMessage(QtCriticalMsg, "could not decrypt the stored password setting of the foreign VNC server: "
											"connections to it will fail");
		// talvo-server then keeps its generated password, which the foreign server refuses
		QVERIFY(plugin()->requiredPassword().isEmpty());
	}

	void upgrade_data()
	{
		QTest::addColumn<QVersionNumber>("previousVersion");
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<bool>("encrypts");

		const auto sixtyThree = QString(63, QLatin1Char('p'));
		const auto sixtyFour = QString(64, QLatin1Char('a'));

		QTest::newRow("1.0, plain password") << QVersionNumber(1, 0) << QVariant(QStringLiteral("classic-pw")) << true;
		QTest::newRow("1.0, plain password of 63 characters") << QVersionNumber(1, 0) << QVariant(sixtyThree) << true;
		QTest::newRow("1.0, non-ASCII plain password") << QVersionNumber(1, 0) << QVariant(QStringLiteral("pässwört")) << true;
		QTest::newRow("1.0, empty password") << QVersionNumber(1, 0) << QVariant(QString()) << true;
		QTest::newRow("1.0, no password stored") << QVersionNumber(1, 0) << QVariant() << true;
		QTest::newRow("0.9, plain password") << QVersionNumber(0, 9) << QVariant(QStringLiteral("older")) << true;
		QTest::newRow("1.0, 64 characters are taken as encrypted") << QVersionNumber(1, 0) << QVariant(sixtyFour) << false;
		QTest::newRow("1.1 changes nothing") << QVersionNumber(1, 1) << QVariant(QStringLiteral("classic-pw")) << false;
		QTest::newRow("2.0 changes nothing") << QVersionNumber(2, 0) << QVariant(QStringLiteral("classic-pw")) << false;
	}

	void upgrade()
	{
		QFETCH(QVersionNumber, previousVersion);
		QFETCH(QVariant, stored);
		QFETCH(bool, encrypts);

		auto& config = TalvoCore::config();
		if (stored.isValid())
		{
			config.setValue(PasswordKey, stored, Group);
		}

		qobject_cast<PluginInterface*>(pluginObject())->upgrade(previousVersion);

		const auto after = config.value(PasswordKey, Group);
		if (encrypts == false)
		{
			QCOMPARE(after, stored);
			return;
		}

		const auto encrypted = after.toString();
		QVERIFY(isHex(encrypted));
		QVERIFY(encrypted.size() >= 64);
		QCOMPARE(plugin()->requiredPassword().toByteArray(), stored.toString().toUtf8());

		// upgrading again finds the encrypted form and keeps it
		qobject_cast<PluginInterface*>(pluginObject())->upgrade(previousVersion);
		QCOMPARE(config.value(PasswordKey, Group).toString(), encrypted);
	}

	void runServerWaitsForQuit_data()
	{
		QTest::addColumn<int>("port");
		QTest::addColumn<QByteArray>("password");

		QTest::newRow("nothing") << 0 << QByteArray();
		QTest::newRow("port and password") << 11200 << QByteArrayLiteral("generated");
	}

	void runServerWaitsForQuit()
	{
		QFETCH(int, port);
		QFETCH(QByteArray, password);

		std::atomic<int> result{-1};
		std::unique_ptr<QThread> thread(QThread::create([&]() {
			result = plugin()->runServer(port, VncServerPluginInterface::Password(password)) ? 1 : 0;
		}));
		thread->start();

		QCOMPARE(thread->wait(QDeadlineTimer(100)), false);
		QCOMPARE(result.load(), -1);

		thread->quit();
		QVERIFY(thread->wait(QDeadlineTimer(StopTimeout)));
		QCOMPARE(result.load(), 1);
	}

	void relaysXvnc()
	{
		if (XvncServer::program().isEmpty() || XvncServer::passwordProgram().isEmpty())
		{
			QSKIP("Xvnc and vncpasswd are needed");
		}
		if (pythonProgram().isEmpty())
		{
			QSKIP("no python3 to run the RFB client");
		}

		const auto password = QByteArrayLiteral("tV8!rq3Z");
		XvncServer xvnc;
		QVERIFY2(xvnc.start(password), xvnc.output());

		// what the configurator stores
		auto& config = TalvoCore::config();
		config.setValue(PortKey, xvnc.port(), Group);
		config.setValue(PasswordKey, Configuration::Password::fromPlainText(password).encrypted(), Group);

		// what talvo-server relays to
		const auto port = plugin()->requiredPort();
		const auto relayPassword = plugin()->requiredPassword().toByteArray();
		QCOMPARE(port, xvnc.port());
		QCOMPARE(relayPassword, password);

		const auto client = runClient(QStringLiteral("127.0.0.1"), port, relayPassword);
		QVERIFY2(client.exitCode == ClientSucceeded, describe(client) + xvnc.output());
		QCOMPARE(client.summary[QStringLiteral("width")].toInt(), 320);
		QCOMPARE(client.summary[QStringLiteral("height")].toInt(), 240);

		// the foreign server checks the password indeed
		const auto refused = runClient(QStringLiteral("127.0.0.1"), port, QByteArrayLiteral("wrong-pw"));
		QVERIFY2(refused.exitCode == ClientAuthenticationFailed, describe(refused));

		xvnc.stop();
		QVERIFY(listeningAddresses(port).isEmpty());
	}

private:
	ConfigurationTestEnvironment* m_environment;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ForeignVncServer>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Quiet, prepareSandboxedConfigurationKey);
}

#include "tst_ForeignVncServer.moc"
