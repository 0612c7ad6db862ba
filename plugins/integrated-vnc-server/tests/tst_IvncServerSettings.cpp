// The integrated VNC server's settings as the plugin's bridge loads them: every value of the load, the
// answers taken from the configuration group "UltraVNC", the fixed answers and the keys left alone, the
// text settings emptied, a second load of the one object, and passwords of the wrong length refused
// without ending the program. Natively and under Wine.
#include "ServerSettings.h"
#include "ServerSettingsBridge.h"
#include "UltraVncConfiguration.h"

#include "ConfigurationObject.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>

using SettingValue = std::function<int(const ServerSettings&)>;
Q_DECLARE_METATYPE(SettingValue)
using ConfigurationChange = std::function<void(UltraVncConfiguration&)>;
Q_DECLARE_METATYPE(ConfigurationChange)

namespace {

constexpr int Port = 11205;
const QByteArray Password = QByteArrayLiteral("p4ssw0rd");

} // namespace

class IvncServerSettingsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_object = std::make_unique<Configuration::Object>();
		m_configuration = std::make_unique<UltraVncConfiguration>(m_object.get());
		m_bridge = std::make_unique<ServerSettingsBridge>(*m_configuration);
		m_bridge->setServer(Port, Password);
	}

	void cleanup()
	{
		m_bridge.reset();
		m_configuration.reset();
		m_object.reset();
	}

	void loadedValues_data()
	{
		QTest::addColumn<SettingValue>("value");
		QTest::addColumn<int>("expected");
		const auto row = [](const char* name, const SettingValue& value, int expected) {
			QTest::newRow(name) << value << expected;
		};
		using S = ServerSettings;
		// answered by the bridge
		row("RemoveWallpaper", [](const S& s) { return s.RemoveWallpaper.load(); }, 0);
		row("DisableTrayIcon", [](const S& s) { return s.DisableTrayIcon.load(); }, 1);
		row("LoopbackOnly", [](const S& s) { return s.LoopbackOnly.load(); }, 1);
		row("MSLogonRequired", [](const S& s) { return s.MSLogonRequired.load(); }, 0);
		row("NewMSLogon", [](const S& s) { return s.NewMSLogon.load(); }, 0);
		row("AllowLoopback", [](const S& s) { return s.AllowLoopback.load(); }, 1);
		row("AuthRequired", [](const S& s) { return s.AuthRequired.load(); }, 1);
		row("secondary", [](const S& s) { return s.secondary.load(); }, 1);
		row("HTTPConnect", [](const S& s) { return s.HTTPConnect.load(); }, 0);
		row("AutoPortSelect", [](const S& s) { return s.AutoPortSelect.load(); }, 0);
		row("PortNumber", [](const S& s) { return s.PortNumber.load(); }, Port);
		row("HTTPPortNumber is the port minus 100", [](const S& s) { return s.HTTPPortNumber.load(); }, Port - 100);
		row("TurboMode", [](const S& s) { return s.TurboMode.load(); }, 1);
		row("PollFullScreen", [](const S& s) { return s.PollFullScreen.load(); }, 1);
		row("MaxCpu2", [](const S& s) { return s.MaxCpu2.load(); }, 100);
		row("autocapt", [](const S& s) { return s.autocapt.load(); }, 0);
		// the constructor's defaults, kept
		row("RemoveEffects", [](const S& s) { return s.RemoveEffects.load(); }, 0);
		row("AllowUserSettingsWithPassword", [](const S& s) { return s.AllowUserSettingsWithPassword ? 1 : 0; }, 0);
		row("ReverseAuthRequired", [](const S& s) { return s.ReverseAuthRequired.load(); }, 1);
		row("UseIpv6", [](const S& s) { return s.UseIpv6.load(); }, 0);
		row("UseIpv6 read a second time", [](const S& s) { return s.UseIpv6Admin.load(); }, 0);
		row("AllowShutdown", [](const S& s) { return s.AllowShutdown.load(); }, 1);
		row("BlankMonitorEnabled", [](const S& s) { return s.BlankMonitorEnabled.load(); }, 1);
		row("SocketConnect", [](const S& s) { return s.SocketConnect.load(); }, 1);
		row("IdleTimeout", [](const S& s) { return s.IdleTimeout.load(); }, 0);
		row("QuerySetting", [](const S& s) { return s.QuerySetting.load(); }, 2);
		row("QueryTimeout", [](const S& s) { return s.QueryTimeout.load(); }, 10);
		row("MaxViewers", [](const S& s) { return s.MaxViewers.load(); }, 128);
		row("Collabo", [](const S& s) { return s.Collabo.load(); }, 0);
		row("QueryIfNoLogon", [](const S& s) { return s.QueryIfNoLogon.load(); }, 1);
		row("InputsEnabled", [](const S& s) { return s.InputsEnabled.load(); }, 1);
		row("LockSetting", [](const S& s) { return s.LockSetting.load(); }, -1);
		row("EnableUnicodeInput", [](const S& s) { return s.EnableUnicodeInput.load(); }, 1);
		row("sendbuffer", [](const S& s) { return s.sendbuffer.load(); }, 8192);
		row("MaxFPS", [](const S& s) { return s.MaxFPS.load(); }, 25);
		row("EnableHook", [](const S& s) { return s.EnableHook.load(); }, 1);
		row("EnableDriver is whether the driver is there", [](const S& s) { return s.EnableDriver.load(); },
			mirrorDriverInstalled() ? 1 : 0);
		row("service mode", [](const S& s) { return s.ServiceMode.load(); }, 1);
		row("Windows 8 flag", [](const S& s) { return s.IsWindows8OrNewer ? 1 : 0; }, windows8OrNewer() ? 1 : 0);
	}

	void loadedValues()
	{
		QFETCH(SettingValue, value);
		QFETCH(int, expected);

		const auto* settings = GetServerSettings();
		QVERIFY(settings != nullptr);
		QCOMPARE(&serverSettings(), settings);
		QCOMPARE(value(*settings), expected);
	}

	void configurationAnswers_data()
	{
		QTest::addColumn<ConfigurationChange>("change");
		QTest::addColumn<SettingValue>("value");
		QTest::addColumn<int>("expected");
		using C = UltraVncConfiguration;
		using S = ServerSettings;
		QTest::newRow("MaxCPU 0 is 100") << ConfigurationChange([](C& c) { c.setMaxCPU(0); })
										 << SettingValue([](const S& s) { return s.MaxCpu2.load(); }) << 100;
		QTest::newRow("MaxCPU 40") << ConfigurationChange([](C& c) { c.setMaxCPU(40); })
								   << SettingValue([](const S& s) { return s.MaxCpu2.load(); }) << 40;
		QTest::newRow("LowAccuracy off") << ConfigurationChange([](C& c) { c.setLowAccuracy(false); })
										 << SettingValue([](const S& s) { return s.TurboMode.load(); }) << 0;
		QTest::newRow("PollFullScreen off") << ConfigurationChange([](C& c) { c.setPollFullScreen(false); })
											<< SettingValue([](const S& s) { return s.PollFullScreen.load(); }) << 0;
		QTest::newRow("MultiMonitorSupport off") << ConfigurationChange([](C& c) { c.setMultiMonitorSupport(false); })
												 << SettingValue([](const S& s) { return s.secondary.load(); }) << 0;
	}

	void configurationAnswers()
	{
		QFETCH(ConfigurationChange, change);
		QFETCH(SettingValue, value);
		QFETCH(int, expected);

		change(*m_configuration);
		const auto* settings = GetServerSettings();
		QVERIFY(settings != nullptr);
		QCOMPARE(value(*settings), expected);
	}

	void integerAnswers_data()
	{
		QTest::addColumn<QByteArray>("key");
		QTest::addColumn<bool>("answered");
		QTest::addColumn<int>("value");
		QTest::newRow("LoopbackOnly") << QByteArray("LoopbackOnly") << true << 1;
		QTest::newRow("DisableTrayIcon") << QByteArray("DisableTrayIcon") << true << 1;
		QTest::newRow("AuthRequired") << QByteArray("AuthRequired") << true << 1;
		QTest::newRow("CaptureAlphaBlending") << QByteArray("CaptureAlphaBlending") << true << 1;
		QTest::newRow("DeskDupEngine") << QByteArray("DeskDupEngine") << true << 1;
		QTest::newRow("FileCourierEnabled") << QByteArray("FileCourierEnabled") << true << 0;
		QTest::newRow("PortNumber") << QByteArray("PortNumber") << true << Port;
		QTest::newRow("MaxCpu2") << QByteArray("MaxCpu2") << true << 100;
		QTest::newRow("QueryTimeout is not answered") << QByteArray("QueryTimeout") << false << -7;
		QTest::newRow("keys are case-sensitive") << QByteArray("portnumber") << false << -7;
		QTest::newRow("HTTPPortNumber is not answered") << QByteArray("HTTPPortNumber") << false << -7;
		QTest::newRow("empty key") << QByteArray("") << false << -7;
	}

	void integerAnswers()
	{
		QFETCH(QByteArray, key);
		QFETCH(bool, answered);
		QFETCH(int, value);

		int answer = -7;
		QCOMPARE(provideIntegerSetting(key.constData(), &answer), answered);
		QCOMPARE(answer, value);
	}

	void layeredWindowsFollowTheConfiguration()
	{
		m_configuration->setCaptureLayeredWindows(false);
		int answer = -7;
		QVERIFY(provideIntegerSetting("CaptureAlphaBlending", &answer));
		QCOMPARE(answer, 0);
	}

	void textsAreEmpty()
	{
		const auto* settings = GetServerSettings();
		QVERIFY(settings != nullptr);
		const auto empty = [](const char* text, size_t size) {
			for (size_t i = 0; i < size; ++i) {
				if (text[i] != 0) {
					return false;
				}
			}
			return true;
		};
		QVERIFY(empty(settings->AuthHosts, sizeof(settings->AuthHosts)));
		QVERIFY(empty(settings->service_commandline, sizeof(settings->service_commandline)));
		QVERIFY(empty(settings->accept_reject_mesg, sizeof(settings->accept_reject_mesg)));
		QVERIFY(settings->path.empty());
		QVERIFY(empty(settings->group1, sizeof(settings->group1)));
		QVERIFY(empty(settings->group2, sizeof(settings->group2)));
		QVERIFY(empty(settings->group3, sizeof(settings->group3)));
		QVERIFY(empty(settings->alternate_shell, sizeof(settings->alternate_shell)));
		QVERIFY(empty(settings->Language, sizeof(settings->Language)));
		QCOMPARE(QByteArray(settings->passwd), Password);
		QCOMPARE(QByteArray(settings->passwd2), Password);
	}

	void japaneseInputTurnsUnicodeInputOff()
	{
		auto* settings = GetServerSettings();
		QVERIFY(settings != nullptr);
		// no provider answers the key: the value in the object is the default the load keeps
		settings->EnableJapInput = 1;
		settings->EnableUnicodeInput = 1;
		QCOMPARE(GetServerSettings(), settings);
		const auto unicode = settings->EnableUnicodeInput.load();
		settings->EnableJapInput = 0;
		settings->EnableUnicodeInput = 1;
		QCOMPARE(unicode, 0);
	}

	void secondLoadReusesTheObject()
	{
		auto* first = GetServerSettings();
		QVERIFY(first != nullptr);
		m_bridge->setServer(Port + 95, QByteArrayLiteral("another!"));
		auto* second = GetServerSettings();
		QCOMPARE(second, first);
		QCOMPARE(second->PortNumber.load(), Port + 95);
		QCOMPARE(second->HTTPPortNumber.load(), Port - 5);
		QCOMPARE(QByteArray(second->passwd), QByteArrayLiteral("another!"));
	}

	void wrongPasswordsAreRefused_data()
	{
		QTest::addColumn<QByteArray>("password");
		QTest::newRow("empty") << QByteArray();
		QTest::newRow("seven bytes") << QByteArrayLiteral("1234567");
		QTest::newRow("nine bytes") << QByteArrayLiteral("123456789");
	}

	void wrongPasswordsAreRefused()
	{
		QFETCH(QByteArray, password);

		QVERIFY(GetServerSettings() != nullptr);
		m_bridge->setServer(Port, password);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Requested password too short!")));
		QVERIFY(GetServerSettings() == nullptr);
		// nothing of the earlier password is left to admit a viewer with
		QCOMPARE(serverSettings().passwd[0], '\0');
		QCOMPARE(serverSettings().passwd2[0], '\0');
	}

	void withoutBridgeNothingIsAnswered()
	{
		m_bridge.reset();
		int answer = -7;
		QCOMPARE(provideIntegerSetting("LoopbackOnly", &answer), false);
		QCOMPARE(answer, -7);
		char buffer[8] = {};
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("no password to provide")));
		QCOMPARE(providePassword(buffer, sizeof(buffer)), false);
	}

private:
	std::unique_ptr<Configuration::Object> m_object;
	std::unique_ptr<UltraVncConfiguration> m_configuration;
	std::unique_ptr<ServerSettingsBridge> m_bridge;
};

QTEST_GUILESS_MAIN(IvncServerSettingsTest)
#include "tst_IvncServerSettings.moc"
