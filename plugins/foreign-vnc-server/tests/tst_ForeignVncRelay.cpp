// talvo-server relays a real Xvnc through the foreign VNC server plugin: the classroom console sees its screen.
#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

#include "ConfigurationPassword.h"
#include "ForeignVncServerConfiguration.h"
#include "ForeignVncTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace ForeignVncTest;

namespace {

constexpr int ProcessTimeout = 30000;
constexpr int ConsoleTimeout = 30000;
constexpr int ScreenWidth = 400;
constexpr int ScreenHeight = 300;
constexpr int FirstRelayDisplay = 500;
constexpr int PollInterval = 100;

const QUuid ForeignVncServerUid(QStringLiteral("67dfc1c1-8f37-4539-a298-16e74e34fd8b"));
const QByteArray ScreenColour = QByteArrayLiteral("#336699");
const QByteArray XvncPassword = QByteArrayLiteral("fV3#kq9R");
const QString KeyName = QStringLiteral("relay");

QString program(const QString& name)
{
	return buildDirectory() + QStringLiteral("/tests/bin/") + name;
}

// The ports of one run; the configuration stores them less the session id.
struct Ports
{
	int server{0};
	int vnc{0};
	int worker{0};
	int demo{0};

	// every port is free and distinct, and a session id below the spacing of the base ports is accepted
	bool pick(int sessionId)
	{
		for (int attempt = 0; attempt < PortAttempts; ++attempt)
		{
			QList<int> ports{freePort(), freePort(), freePort(), freePort()};
			std::sort(ports.begin(), ports.end());
			bool usable = ports.first() > sessionId;
			for (int i = 1; i < ports.size(); ++i)
			{
				usable = usable && ports[i] - ports[i - 1] > sessionId;
			}
			if (usable)
			{
				server = ports[0];
				vnc = ports[1];
				worker = ports[2];
				demo = ports[3];
				return true;
			}
		}
		return false;
	}
};

}




class tst_ForeignVncRelay : public QObject
{
	Q_OBJECT
public:
	explicit tst_ForeignVncRelay(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void initTestCase()
	{
		if (XvncServer::program().isEmpty() || XvncServer::passwordProgram().isEmpty() ||
			XvncServer::paintProgram().isEmpty())
		{
			QSKIP("Xvnc, vncpasswd and ImageMagick's display are needed "
				  "(tigervnc-standalone-server, tigervnc-tools, imagemagick)");
		}
		for (const auto& name : {QStringLiteral("talvo-server"), QStringLiteral("talvo-classroom-console")})
		{
			QVERIFY2(QFile::exists(program(name)), qPrintable(program(name)));
		}
		QVERIFY(installKeyPair());

		if (pythonProgram().isEmpty())
		{
			QSKIP("no python3 to run the RFB client that sees when Xvnc shows the colour");
		}
		QVERIFY2(m_xvnc.start(XvncPassword), m_xvnc.output().constData());
		QVERIFY2(m_xvnc.paint(ScreenColour), m_xvnc.output().constData());

		// no console comes before the foreign server itself shows the colour, so a wrong colour
		// later is the relay's fault
		ClientResult direct;
		const auto showsColour = [this, &direct]() {
			direct = runClient(QStringLiteral("127.0.0.1"), m_xvnc.port(), XvncPassword);
			const auto colours = direct.summary[QStringLiteral("updates")].toArray().first()
									 .toObject()[QStringLiteral("colours")].toObject();
			return direct.exitCode == ClientSucceeded && colours.keys() == QStringList{QString::fromLatin1(ScreenColour)};
		};
		QVERIFY2(QTest::qWaitFor(showsColour, XvncStartTimeout), describe(direct) + m_xvnc.output());
	}

	void consoleSeesXvnc_data()
	{
		QTest::addColumn<int>("sessionId");

		QTest::newRow("single session") << 0;
		// the session id is added to the foreign server's port as to talvo-server's own
		QTest::newRow("third session of a multi-session computer") << 2;
	}

	void consoleSeesXvnc()
	{
		QFETCH(int, sessionId);

		Ports ports;
		QVERIFY(ports.pick(sessionId));
		QVERIFY(configure(sessionId, ports));

		QProcess server;
		auto serverEnvironment = processEnvironment();
		if (sessionId > 0)
		{
			serverEnvironment.insert(QStringLiteral("TALVO_SESSION_ID"), QString::number(sessionId));
		}
		server.setProcessEnvironment(serverEnvironment);
		server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		const auto stopServer = qScopeGuard([&server]() {
			server.terminate();
			if (server.waitForFinished(ProcessTimeout) == false)
			{
				server.kill();
				server.waitForFinished(StopTimeout);
			}
		});
		server.start(program(QStringLiteral("talvo-server")), {});
		QVERIFY(server.waitForStarted(ProcessTimeout));
		QVERIFY2(waitForListening(server, ports.server), logs().constData());

		QProcess console;
		console.setProcessEnvironment(processEnvironment());
		console.setProcessChannelMode(QProcess::MergedChannels);
		console.start(program(QStringLiteral("talvo-classroom-console")),
					  {QStringLiteral("127.0.0.1:%1").arg(ports.server), QString::number(ConsoleTimeout)});
		const QDeadlineTimer deadline(ConsoleTimeout + ProcessTimeout);
		while (console.waitForFinished(PollInterval) == false && deadline.hasExpired() == false)
		{
		}
		if (console.state() != QProcess::NotRunning)
		{
			console.kill();
			console.waitForFinished(StopTimeout);
		}

		const auto output = console.readAll();
		const auto succeeded = console.exitStatus() == QProcess::NormalExit && console.exitCode() == 0;
		if (succeeded == false)
		{
			// too long for a failure message
			qWarning().noquote() << output << "\n--- logs:\n" << logs() << m_xvnc.output();
		}
		QVERIFY2(succeeded, "the console did not see everything it expected");

		const QByteArrayList expectedLines{
			"state: Connected",
			QStringLiteral("framebuffer: %1x%2, colour at the centre %3")
				.arg(ScreenWidth).arg(ScreenHeight).arg(QString::fromLatin1(ScreenColour)).toLatin1(),
		};
		for (const auto& line : expectedLines)
		{
			QVERIFY2(output.contains(line + '\n'), (line + " missing in:\n" + output).constData());
		}

		// talvo-server runs no VNC server of its own and leaves the foreign one running when it stops
		QVERIFY(listeningAddresses(ports.vnc).isEmpty());
		server.terminate();
		QVERIFY(server.waitForFinished(ProcessTimeout));
		QVERIFY(m_xvnc.isListening());
	}

private:
	QString path(const QString& name) const
	{
		return m_environment->path() + QLatin1Char('/') + name;
	}

	// A key pair made for the test: the console signs with the private half, the server checks with the public one.
	bool installKeyPair()
	{
		const auto privateKeyFile = path(QStringLiteral("keys/private/%1/key").arg(KeyName));
		const auto publicKeyFile = path(QStringLiteral("keys/public/%1/key").arg(KeyName));
		if (QDir().mkpath(QFileInfo(privateKeyFile).path()) == false ||
			QDir().mkpath(QFileInfo(publicKeyFile).path()) == false)
		{
			return false;
		}

		const auto key = Crypto::PrivateKey::generate(TestKeyBits);
		return key.toPEMFile(privateKeyFile) &&
			   QFile::setPermissions(privateKeyFile, QFile::ReadOwner | QFile::WriteOwner) &&
			   key.toPublicKey().toPEMFile(publicKeyFile);
	}

	// Stores what an administrator would configure, the plugin's settings through the plugin's own class.
	bool configure(int sessionId, const Ports& ports)
	{
		QDir().mkpath(path(QStringLiteral("logs")));

		auto& config = TalvoCore::config();
		config.setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		config.setPrivateKeyBaseDir(path(QStringLiteral("keys/private")));
		config.setPublicKeyBaseDir(path(QStringLiteral("keys/public")));
		config.setVncServerPlugin(ForeignVncServerUid);
		config.setMultiSessionModeEnabled(sessionId > 0);
		config.setTalvoServerPort(ports.server - sessionId);
		config.setVncServerPort(ports.vnc - sessionId);
		config.setFeatureWorkerManagerPort(ports.worker - sessionId);
		config.setDemoServerPort(ports.demo - sessionId);
		config.setLogFileDirectory(path(QStringLiteral("logs")));
		config.setLogLevel(Logger::LogLevel::Debug);
		// no tray worker processes from the test
		config.setTrayIconHidden(true);
		config.setFailedAuthenticationNotificationsEnabled(false);
		config.setRemoteConnectionNotificationsEnabled(false);

		ForeignVncServerConfiguration foreignServer(&config);
		foreignServer.setServerPort(m_xvnc.port() - sessionId);
		foreignServer.setPassword(Configuration::Password::fromPlainText(XvncPassword));
		if (foreignServer.password().encrypted().isEmpty())
		{
			return false;
		}

		return config.store()->flush(&config);
	}

	QProcessEnvironment processEnvironment() const
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		// the programs read the system configuration this test wrote
		environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_environment->systemSettingsPath());
		environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		environment.insert(QStringLiteral("TALVO_AUTH_KEY_NAME"), KeyName);
		environment.remove(QStringLiteral("TALVO_SESSION_ID"));
		environment.remove(QStringLiteral("TALVO_LOG_LEVEL"));
		environment.remove(QStringLiteral("XDG_SESSION_ID"));
		environment.remove(QStringLiteral("DISPLAY"));
		return environment;
	}

	static bool waitForListening(QProcess& process, int port)
	{
		const QDeadlineTimer deadline(ProcessTimeout);
		while (deadline.hasExpired() == false && process.state() == QProcess::Running)
		{
			if (listeningAddresses(port).isEmpty() == false)
			{
				return true;
			}
			process.waitForFinished(10);
		}
		return false;
	}

	QByteArray logs() const
	{
		QByteArray text;
		const QDir directory(path(QStringLiteral("logs")));
		for (const auto& name : directory.entryList(QDir::Files))
		{
			QFile file(directory.filePath(name));
			if (file.open(QFile::ReadOnly))
			{
				text += "--- " + name.toUtf8() + '\n' + file.readAll();
			}
		}
		return text;
	}

	ConfigurationTestEnvironment* m_environment;
	XvncServer m_xvnc{FirstRelayDisplay, ScreenWidth, ScreenHeight};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ForeignVncRelay>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Quiet, prepareSandboxedConfigurationKey);
}

#include "tst_ForeignVncRelay.moc"
