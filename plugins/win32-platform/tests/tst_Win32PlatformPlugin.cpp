// The plugin file as the programs load it: identity, interface casting, the function groups it hands
// out and the hidden window of graphical processes.
#include <QFile>
#include <QPluginLoader>
#include <QProcess>
#include <QTest>

#include "ConfigurationPagePluginInterface.h"
#include "PlatformPluginInterface.h"

namespace {

constexpr int ProbeTimeout = 60000;

QString pluginFile()
{
	return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/win32-platform.dll");
}

}


class tst_Win32PlatformPlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(pluginFile()), qPrintable(pluginFile()));
		m_loader.setFileName(pluginFile());
		m_instance = m_loader.instance();
		QVERIFY2(m_instance != nullptr, qPrintable(m_loader.errorString()));

		m_plugin = qobject_cast<PluginInterface*>(m_instance);
		m_platform = qobject_cast<PlatformPluginInterface*>(m_instance);
		QVERIFY(m_plugin != nullptr);
		QVERIFY(m_platform != nullptr);
	}

	void identity()
	{
		QCOMPARE(m_loader.metaData().value(QStringLiteral("IID")).toString(),
				 QStringLiteral("io.talvo.Talvo.Plugins.Win32Platform"));
		QCOMPARE(m_loader.metaData().value(QStringLiteral("MetaData")).toObject().isEmpty(), true);
		QCOMPARE(m_instance->metaObject()->className(), "Win32PlatformPlugin");
		QCOMPARE(m_plugin->uid(), QUuid(QStringLiteral("1baa01e0-02d6-4494-a766-788f5b225991")));
		QCOMPARE(m_plugin->version(), QVersionNumber(1, 1));
		QCOMPARE(m_plugin->name(), QStringLiteral("Win32PlatformPlugin"));
		QCOMPARE(m_plugin->description(), QStringLiteral("Plugin implementing abstract functions for the Windows platform"));
		QCOMPARE(m_plugin->vendor(), QStringLiteral("Brantholm"));
		QVERIFY(m_plugin->copyright().isEmpty() == false);
		QCOMPARE(m_plugin->flags(), Plugin::Flags(Plugin::PluginFlag::ProvidesDefaultImplementation));
	}

	// each interface answers to its class name and to its id, with the same base of the one object
	void interfaceCasting_data()
	{
		QTest::addColumn<QByteArray>("name");
		QTest::addColumn<QByteArray>("id");
		QTest::addColumn<int>("base");

		QTest::newRow("platform") << QByteArray("PlatformPluginInterface") << QByteArray(PlatformPluginInterface_iid) << 0;
		QTest::newRow("plugin") << QByteArray("PluginInterface") << QByteArray(PluginInterface_iid) << 1;
		QTest::newRow("configuration page") << QByteArray("ConfigurationPagePluginInterface")
											<< QByteArray(ConfigurationPagePluginInterface_iid) << 2;
	}

	void interfaceCasting()
	{
		QFETCH(QByteArray, name);
		QFETCH(QByteArray, id);
		QFETCH(int, base);

		const void* bases[] = {qobject_cast<PlatformPluginInterface*>(m_instance), qobject_cast<PluginInterface*>(m_instance),
							   qobject_cast<ConfigurationPagePluginInterface*>(m_instance)};
		QVERIFY(bases[base] != nullptr);
		QCOMPARE(m_instance->qt_metacast(name.constData()), bases[base]);
		QCOMPARE(m_instance->qt_metacast(id.constData()), bases[base]);
	}

	// callers keep references to the function groups: seven objects, the same at every call
	void functionGroups()
	{
		auto& platform = *m_platform;
		const QList<std::function<const void*()>> accessors{
			[&platform]() -> const void* { return &platform.core(); },
			[&platform]() -> const void* { return &platform.filesystem(); },
			[&platform]() -> const void* { return &platform.inputDevices(); },
			[&platform]() -> const void* { return &platform.network(); },
			[&platform]() -> const void* { return &platform.service(); },
			[&platform]() -> const void* { return &platform.sessions(); },
			[&platform]() -> const void* { return &platform.users(); }};

		QSet<const void*> objects;
		for (const auto& accessor : accessors)
		{
			const auto* object = accessor();
			QVERIFY(object != nullptr);
			QCOMPARE(accessor(), object);
			objects.insert(object);
		}
		QCOMPARE(objects.size(), accessors.size());
	}

	// only a graphical process gets the plugin's window, which is never shown and goes with the plugin
	void hiddenWindow_data()
	{
		QTest::addColumn<QString>("application");
		QTest::addColumn<int>("windows");

		QTest::newRow("no application object") << "none" << 0;
		QTest::newRow("QCoreApplication") << "core" << 0;
		QTest::newRow("QGuiApplication") << "gui" << 1;
	}

	void hiddenWindow()
	{
		QFETCH(QString, application);
		QFETCH(int, windows);

		QProcess probe;
		// a real window needs the native platform plugin, which draws on the test's X display
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
		probe.setProcessEnvironment(environment);
		probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-window-probe.exe"),
					{application, pluginFile()});
		QVERIFY2(probe.waitForFinished(ProbeTimeout), qPrintable(probe.errorString()));
		const auto output = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
		QCOMPARE(probe.exitCode(), 0);

		const auto counts = output.split(QLatin1Char(' '));
		QCOMPARE(counts.size(), 8);
		const auto before = counts[1].toInt();
		QCOMPARE(counts[3].toInt(), before + windows);
		QCOMPARE(counts[5].toInt(), 0);
		QCOMPARE(counts[7].toInt(), before);
	}

private:
	QPluginLoader m_loader;
	QObject* m_instance{nullptr};
	PluginInterface* m_plugin{nullptr};
	PlatformPluginInterface* m_platform{nullptr};

};


QTEST_GUILESS_MAIN(tst_Win32PlatformPlugin)
#include "tst_Win32PlatformPlugin.moc"
