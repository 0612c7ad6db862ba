// The identity of every plugin as the plugin manager loads it: uid, name and version, which stored
// configurations, the per-plugin version records and the consoles' feature lists refer to. Each plugin
// file of the product must have a row, and each row must name what the loaded plugin answers.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSet>
#include <QTest>
#include <QVersionNumber>

#include "PluginInterface.h"
#include "PluginManager.h"
#include "RfbTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoCore.h"

class tst_PluginIdentities : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void identity_data()
	{
		QTest::addColumn<QString>("file");
		QTest::addColumn<QString>("uid");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QVersionNumber>("version");

		for (const auto& plugin : plugins())
		{
			QTest::newRow(qPrintable(plugin.name)) << plugin.file << plugin.uid << plugin.name << plugin.version;
		}
	}

	void identity()
	{
		QFETCH(QString, file);
		QFETCH(QString, uid);
		QFETCH(QString, name);
		QFETCH(QVersionNumber, version);

		auto* plugin = TalvoCore::pluginManager().pluginInterface(Plugin::Uid(uid));
		QVERIFY2(plugin, qPrintable(QStringLiteral("no plugin with the uid %1 was loaded").arg(uid)));
		QCOMPARE(plugin->uid(), Plugin::Uid(uid));
		QCOMPARE(plugin->name(), name);
		QCOMPARE(plugin->version(), version);
		QCOMPARE(TalvoCore::pluginManager().pluginName(Plugin::Uid(uid)), name);

		if (file.isEmpty())
		{
			// built into the core: registered by it, not loaded from a file
			return;
		}
		// the file of the row is the one that brought this plugin
		QPluginLoader loader(pluginDirectory().filePath(file));
		QVERIFY2(loader.instance(), qPrintable(loader.errorString()));
		QVERIFY(TalvoCore::pluginManager().pluginObjects().contains(loader.instance()));
		QCOMPARE(qobject_cast<PluginInterface*>(loader.instance()), plugin);
	}

	// a plugin added to the product gets a row; one that is gone loses its row
	void everyProductPluginHasARow()
	{
		const auto product = QDir(RfbTestSupport::buildDirectory() + QStringLiteral("/bin/plugins"))
								 .entryList({QStringLiteral("*.so")}, QDir::Files);
		QVERIFY(product.isEmpty() == false);

		QSet<QString> rows;
		for (const auto& plugin : plugins())
		{
			if (plugin.file.isEmpty() == false)
			{
				rows.insert(plugin.file);
			}
		}
		QCOMPARE(rows, QSet<QString>(product.begin(), product.end()));
	}

private:
	struct Identity
	{
		QString file;
		QString uid;
		QString name;
		QVersionNumber version;
	};

	static QList<Identity> plugins()
	{
		return {
			{{}, QStringLiteral("1a6a59b1-c7a1-43cc-bcab-c136a4d91be8"), QStringLiteral("MonitoringMode"), {1, 2}},
			{{}, QStringLiteral("13fb9ce8-afbc-4397-93e3-e01c4d8288c9"), QStringLiteral("DesktopAccessDialog"), {1, 1}},
			{{}, QStringLiteral("3cb1adb1-6b4d-4934-a641-db767df83eea"), QStringLiteral("SystemTrayIcon"), {1, 1}},
			{{}, QStringLiteral("ef3f61f4-b7fa-41a1-ae09-74e022048617"), QStringLiteral("AccessControlProvider"), {1, 0}},
			{QStringLiteral("linux-platform.so"), QStringLiteral("bcdb56a5-1d4e-4d3b-8200-69b76891b386"),
			 QStringLiteral("LinuxPlatform"), {1, 0}},
			{QStringLiteral("offscreen-vnc-server.so"), QStringLiteral("f626f759-7691-45c0-bd4a-37171d98d219"),
			 QStringLiteral("OffscreenVncServer"), {1, 0}},
			{QStringLiteral("foreign-vnc-server.so"), QStringLiteral("67dfc1c1-8f37-4539-a298-16e74e34fd8b"),
			 QStringLiteral("ForeignVncServer"), {1, 1}},
			{QStringLiteral("wayland-vnc-server.so"), QStringLiteral("3b8e5c1a-9f72-4d3e-b6a0-2c7f1e8d4b95"),
			 QStringLiteral("PipeWireVncServer"), {1, 0}},
			{QStringLiteral("localdirectory.so"), QStringLiteral("14bacaaa-ebe5-449c-b881-5b382f952571"),
			 QStringLiteral("LocalDirectory"), {1, 1}},
			{QStringLiteral("osusergroups.so"), QStringLiteral("2917cdeb-ac13-4099-8715-20368254a367"),
			 QStringLiteral("OsUserGroups"), {1, 1}},
			{QStringLiteral("ldap.so"), QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"), QStringLiteral("LDAP/AD"), {1, 2}},
			{QStringLiteral("keypairs.so"), QStringLiteral("4790bad8-4c56-40d5-8361-099a68f0c24b"), QStringLiteral("KeyPairs"), {1, 1}},
			{QStringLiteral("webgate.so"), QStringLiteral("e11bee03-b99c-465c-bf90-7e5339b83f6b"), QStringLiteral("Webgate"), {1, 0}},
			{QStringLiteral("screenguard.so"), QStringLiteral("2ad98ccb-e9a5-43ef-8c4c-876ac5efbcb1"),
			 QStringLiteral("ScreenGuard"), {1, 1}},
			{QStringLiteral("noticeboard.so"), QStringLiteral("8ae6668b-9c12-4b29-9bfc-ff89f6604164"),
			 QStringLiteral("NoticeBoard"), {1, 1}},
			{QStringLiteral("screenshot.so"), QStringLiteral("ee322521-f4fb-482d-b082-82a79003afa7"),
			 QStringLiteral("Screenshot"), {1, 1}},
			{QStringLiteral("remotescreen.so"), QStringLiteral("387a0c43-1355-4ff6-9e1f-d098e9ce5127"),
			 QStringLiteral("RemoteScreen"), {1, 1}},
			{QStringLiteral("demo.so"), QStringLiteral("1b08265b-348f-4978-acaa-45d4f6b90bd9"), QStringLiteral("Demonstration"), {1, 1}},
			{QStringLiteral("filecourier.so"), QStringLiteral("d4bb9c42-9eef-4ecb-8dd5-dfd84b355481"),
			 QStringLiteral("FileCourier"), {1, 0}},
			{QStringLiteral("powerswitch.so"), QStringLiteral("4122e8ca-b617-4e36-b851-8e050ed2d82e"),
			 QStringLiteral("PowerSwitch"), {1, 2}},
			{QStringLiteral("userlogon.so"), QStringLiteral("80580500-2e59-4297-9e35-e53959b028cd"), QStringLiteral("UserLogon"), {1, 2}},
			{QStringLiteral("desktoptools.so"), QStringLiteral("a54ee018-42bf-4569-90c7-0d8470125ccf"),
			 QStringLiteral("DesktopTools"), {2, 0}},
		};
	}

	static QDir pluginDirectory()
	{
		return QDir(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins"));
	}
};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_PluginIdentities, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_PluginIdentities.moc"
