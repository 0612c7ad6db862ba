// The plugin file as the programs load it: identity, interfaces, and operations that must fail loudly.
#include <functional>

#include <QPluginLoader>
#include <QPointer>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include "KeyboardShortcutTrapper.h"
#include "PlatformPluginInterface.h"

using PlatformOperation = std::function<bool(PlatformPluginInterface&)>;
Q_DECLARE_METATYPE(PlatformOperation)

class tst_LinuxPlatformPlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		const auto buildDir = qEnvironmentVariable("TALVO_BUILD_DIR");
		QVERIFY2(buildDir.isEmpty() == false, "TALVO_BUILD_DIR is not set");

		m_loader.setFileName(buildDir + QStringLiteral("/tests/bin/plugins/linux-platform.so"));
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
				 QStringLiteral("io.talvo.Talvo.Plugins.LinuxPlatform"));
		QCOMPARE(m_instance->metaObject()->className(), "LinuxPlatformPlugin");
		QCOMPARE(m_plugin->vendor(), QStringLiteral("Brantholm"));
		QCOMPARE(m_plugin->flags(), Plugin::Flags(Plugin::PluginFlag::ProvidesDefaultImplementation));
		QVERIFY(m_plugin->description().isEmpty() == false);

		QVERIFY(m_instance->qt_metacast(PluginInterface_iid) != nullptr);
		QVERIFY(m_instance->qt_metacast(PlatformPluginInterface_iid) != nullptr);
	}

	// callers keep references to the function objects, so each accessor hands out the same object
	void functionObjectsLiveWithThePlugin()
	{
		QCOMPARE(&m_platform->core(), &m_platform->core());
		QCOMPARE(&m_platform->filesystem(), &m_platform->filesystem());
		QCOMPARE(&m_platform->inputDevices(), &m_platform->inputDevices());
		QCOMPARE(&m_platform->network(), &m_platform->network());
		QCOMPARE(&m_platform->service(), &m_platform->service());
		QCOMPARE(&m_platform->sessions(), &m_platform->sessions());
		QCOMPARE(&m_platform->users(), &m_platform->users());
	}

	void unsupportedOperationsFailLoudly_data()
	{
		QTest::addColumn<PlatformOperation>("operation");
		QTest::addColumn<QString>("warning");

		const auto password = PlatformUserFunctions::Password(QByteArrayLiteral("secret-password"));

		QTest::newRow("runElevated") << PlatformOperation([](PlatformPluginInterface& platform) {
			return platform.core().runElevated(QStringLiteral("/bin/true"), {});
		}) << QStringLiteral("runElevated is not supported on this platform yet, not starting \"/bin/true\"");
		// the password must not show in the log
		QTest::newRow("prepareLogonInput") << PlatformOperation([password](PlatformPluginInterface& platform) {
			return platform.users().prepareLogonInput(QStringLiteral("pupil"), password);
		}) << QStringLiteral("prepareLogonInput is not supported on this platform yet, not preparing the log-on of \"pupil\"");
		QTest::newRow("performLogonInput") << PlatformOperation([password](PlatformPluginInterface& platform) {
			return platform.users().performLogonInput(QStringLiteral("pupil"), password);
		}) << QStringLiteral("performLogonInput is not supported on this platform yet, not logging on \"pupil\"");
	}

	void unsupportedOperationsFailLoudly()
	{
		QFETCH(PlatformOperation, operation);
		QFETCH(QString, warning);

		QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
		QCOMPARE(operation(*m_platform), false);
	}

	// operations without a result: each says that it did nothing
	void unsupportedActionsLogAWarning_data()
	{
		QTest::addColumn<PlatformOperation>("operation");
		QTest::addColumn<QString>("warning");

		// the time-outs are the X server's; the lock's own test has one
		QTest::newRow("suspendScreenSaver without X display") << PlatformOperation([](PlatformPluginInterface& platform) {
			platform.core().suspendScreenSaver();
			return true;
		}) << QStringLiteral("cannot suspend the screen saver: no X display at \"\"");
		QTest::newRow("querySettingsValueInCurrentSession") << PlatformOperation([](PlatformPluginInterface& platform) {
			return platform.sessions().querySettingsValueInCurrentSession(QStringLiteral("Some/Key")).isValid() == false;
		}) << QStringLiteral("querySettingsValueInCurrentSession is not supported on this platform yet, not reading \"Some/Key\"");
	}

	void unsupportedActionsLogAWarning()
	{
		QFETCH(PlatformOperation, operation);
		QFETCH(QString, warning);

		const auto display = qgetenv("DISPLAY");
		qunsetenv("DISPLAY");
		QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
		const auto result = operation(*m_platform);
		if (display.isNull() == false)
		{
			qputenv("DISPLAY", display);
		}
		QVERIFY(result);
	}

	// the lock window covers the shell here, and a resume with nothing suspended has nothing to restore:
	// neither may warn on every lock
	void silentActions()
	{
		QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
		m_platform->core().setShellVisible(false);
		m_platform->core().setShellVisible(true);
		m_platform->core().resumeScreenSaver();
	}

	// the portal needs the session bus and the runtime directory: what is missing is named
	void prepareScreenCapture_data()
	{
		QTest::addColumn<QString>("runtimeDirectory");
		QTest::addColumn<QString>("busAddress");
		QTest::addColumn<bool>("createBusSocket");
		QTest::addColumn<QString>("warning");

		QTest::newRow("bus address and runtime directory") << "%dir" << "unix:path=/nonexistent" << false << QString();
		QTest::newRow("bus socket in the runtime directory") << "%dir" << QString() << true << QString();
		QTest::newRow("no runtime directory")
			<< QString() << "unix:path=/nonexistent" << false << "cannot capture the screen: XDG_RUNTIME_DIR is not set";
		QTest::newRow("runtime directory missing")
			<< "%dir/gone" << "unix:path=/nonexistent" << false
			<< "cannot capture the screen: the runtime directory %dir/gone does not exist";
		QTest::newRow("no bus")
			<< "%dir" << QString() << false
			<< "cannot capture the screen: no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no %dir/bus)";
		QTest::newRow("nothing")
			<< QString() << QString() << false
			<< "cannot capture the screen: XDG_RUNTIME_DIR is not set; no session bus (DBUS_SESSION_BUS_ADDRESS is "
			   "not set and there is no $XDG_RUNTIME_DIR/bus)";
	}

	void prepareScreenCapture()
	{
		QFETCH(QString, runtimeDirectory);
		QFETCH(QString, busAddress);
		QFETCH(bool, createBusSocket);
		QFETCH(QString, warning);

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		runtimeDirectory.replace(QStringLiteral("%dir"), directory.path());
		warning.replace(QStringLiteral("%dir"), directory.path());
		if (createBusSocket)
		{
			QFile bus(directory.filePath(QStringLiteral("bus")));
			QVERIFY(bus.open(QFile::WriteOnly));
		}

		const auto savedRuntime = qgetenv("XDG_RUNTIME_DIR");
		const auto savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
		const auto hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
		qputenv("XDG_RUNTIME_DIR", runtimeDirectory.toUtf8());
		if (runtimeDirectory.isEmpty())
		{
			qunsetenv("XDG_RUNTIME_DIR");
		}
		if (busAddress.isEmpty())
		{
			qunsetenv("DBUS_SESSION_BUS_ADDRESS");
		}
		else
		{
			qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
		}

		if (warning.isEmpty() == false)
		{
			QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
		}
		const auto prepared = m_platform->core().prepareScreenCapture();

		qputenv("XDG_RUNTIME_DIR", savedRuntime);
		if (hadBus)
		{
			qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
		}
		else
		{
			qunsetenv("DBUS_SESSION_BUS_ADDRESS");
		}

		QCOMPARE(prepared, warning.isEmpty());
	}

	void neutralAnswers()
	{
		auto& core = m_platform->core();
		QCOMPARE(core.applyConfiguration(), true);
		QCOMPARE(core.inputDesktopName(), QString());
		QCOMPARE(core.urlOpenerProgram(), QStringLiteral("xdg-open"));
		QCOMPARE(m_platform->service().productServiceName(), QStringLiteral("talvo"));
		QCOMPARE(m_platform->sessions().ownSessionId(), -1);

		// nothing is blocked, so unblocking has nothing to do and nothing to complain about
		m_platform->inputDevices().unblockInput();
	}

	void keyboardShortcutTrapperNeverFires()
	{
		QObject parent;
		QPointer<KeyboardShortcutTrapper> trapper = m_platform->inputDevices().newKeyboardShortcutTrapper(&parent);
		QVERIFY(trapper != nullptr);
		QCOMPARE(trapper->parent(), &parent);

		int trapped = 0;
		connect(trapper, &KeyboardShortcutTrapper::shortcutTrapped, this, [&trapped]() { ++trapped; });
		trapper->setEnabled(true);
		trapper->setEnabled(false);
		QCoreApplication::processEvents();
		QCOMPARE(trapped, 0);
	}

private:
	QPluginLoader m_loader;
	QObject* m_instance{nullptr};
	PluginInterface* m_plugin{nullptr};
	PlatformPluginInterface* m_platform{nullptr};

};


QTEST_GUILESS_MAIN(tst_LinuxPlatformPlugin)
#include "tst_LinuxPlatformPlugin.moc"
