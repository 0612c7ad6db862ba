// The configuration manager on the Linux platform plugin, where no firewall is managed and the product's
// service may not be registered yet: saving and applying succeed.
#include <QApplication>
#include <QSettings>
#include <QTest>

#include "ConfigurationManager.h"
#include "FakeSystemctl.h"
#include "MessageRecorder.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

class tst_ConfigurationManagerOnLinux : public QObject
{
	Q_OBJECT
public:
	explicit tst_ConfigurationManagerOnLinux(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private:
	ConfigurationTestEnvironment* m_environment;

private Q_SLOTS:
	void saveAndApplyWithoutRegisteredService_data()
	{
		QTest::addColumn<bool>("firewallException");

		QTest::newRow("firewall exceptions wanted") << true;
		QTest::newRow("firewall exceptions unwanted") << false;
	}

	void saveAndApplyWithoutRegisteredService()
	{
		QFETCH(bool, firewallException);

		FakeSystemctl systemctl;
		QVERIFY(systemctl.isValid());
		systemctl.setServiceRegistered(false);

		auto& config = TalvoCore::config();
		config.setAutostartService(true);
		config.setFirewallExceptionEnabled(firewallException);

		ConfigurationManager manager;
		QVERIFY(manager.saveConfiguration());
		const QSettings stored(m_environment->systemSettingsFile(), QSettings::IniFormat);
		QCOMPARE(stored.value(QStringLiteral("Network/FirewallExceptionEnabled")).toBool(), firewallException);

		const MessageRecorder recorder;
		QVERIFY2(manager.applyConfiguration(), qPrintable(recorder.all()));
		QCOMPARE(manager.errorString(), QString());

		// nothing is asked of systemd beyond whether the unit is there, and each firewall rule has its line
		for (const auto& call : systemctl.calls())
		{
			QVERIFY2(call.startsWith(QLatin1String("show ")), qPrintable(call));
		}
		QCOMPARE(recorder.texts(QtInfoMsg).filter(QStringLiteral("manages no firewall")).size(), 2);
		QCOMPARE(recorder.texts(QtCriticalMsg), QStringList());
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ConfigurationManagerOnLinux, QApplication>(argc, argv,
																		   TalvoCore::Component::Configurator);
}

#include "tst_ConfigurationManagerOnLinux.moc"
