// The settings of the group "Windows" and the page "Windows" as the plugin file makes it, drawn by the
// native platform plugin under Wine: the defaults of a fresh configuration, the form, the values the
// widgets show and store, and a PNG of the page.
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include "ConfigurationPage.h"
#include "ConfigurationPagePluginInterface.h"
#include "ConfigurationUiMapping.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "Win32PlatformConfiguration.h"

using ConfigurationValue = std::function<QVariant(const Win32PlatformConfiguration&)>;
Q_DECLARE_METATYPE(ConfigurationValue)

namespace {

const QString Group = QStringLiteral("Windows");
const QStringList Keys{
	QStringLiteral("SoftwareSASEnabled"), QStringLiteral("InterferingWindowsHandling"),
	QStringLiteral("DisableSSPIBasedUserAuthentication"), QStringLiteral("HideDesktopForScreenGuard"),
	QStringLiteral("HideTaskbarForScreenGuard"), QStringLiteral("HideStartMenuForScreenGuard"),
	QStringLiteral("UseCustomPowerSchemeForScreenGuard"), QStringLiteral("UseInterceptionDriver"),
	QStringLiteral("DisableTouchDevicesForScreenGuard"), QStringLiteral("DisableKeyboardDevicesForScreenGuard"),
	QStringLiteral("DisableMouseDevicesForScreenGuard"), QStringLiteral("LogonInputStartDelay"),
	QStringLiteral("LogonKeyPressInterval"), QStringLiteral("LogonConfirmLegalNotice")};

// the check boxes of the page with the keys they stand for, in the order of the tab chain
const QList<std::pair<const char*, const char*>> CheckBoxes{
	{"isSoftwareSASEnabled", "SoftwareSASEnabled"},
	{"disableSSPIBasedUserAuthentication", "DisableSSPIBasedUserAuthentication"},
	{"logonConfirmLegalNotice", "LogonConfirmLegalNotice"},
	{"hideTaskbarForScreenGuard", "HideTaskbarForScreenGuard"},
	{"hideStartMenuForScreenGuard", "HideStartMenuForScreenGuard"},
	{"hideDesktopForScreenGuard", "HideDesktopForScreenGuard"},
	{"useCustomPowerSchemeForScreenGuard", "UseCustomPowerSchemeForScreenGuard"},
	{"useInterceptionDriver", "UseInterceptionDriver"},
	{"disableTouchDevicesForScreenGuard", "DisableTouchDevicesForScreenGuard"},
	{"disableKeyboardDevicesForScreenGuard", "DisableKeyboardDevicesForScreenGuard"},
	{"disableMouseDevicesForScreenGuard", "DisableMouseDevicesForScreenGuard"}};

}


class tst_Win32PlatformConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		for (auto* object : TalvoCore::pluginManager().pluginObjects())
		{
			if (object->metaObject()->className() == QByteArray("Win32PlatformPlugin"))
			{
				m_pagePlugin = qobject_cast<ConfigurationPagePluginInterface*>(object);
			}
		}
		QVERIFY2(m_pagePlugin != nullptr, "the core has not loaded the Windows platform plugin");
	}

	void init()
	{
		m_page.reset(m_pagePlugin->newConfigurationPage());
		QVERIFY(m_page != nullptr);
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();
		m_page->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
	}

	void cleanup()
	{
		m_page.reset();
		for (const auto& key : Keys)
		{
			TalvoCore::config().removeValue(key, Group);
		}
	}

	void defaults_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<ConfigurationValue>("value");
		QTest::addColumn<QVariant>("expected");

		using C = Win32PlatformConfiguration;
		const auto row = [](const char* key, const ConfigurationValue& value, const QVariant& expected) {
			QTest::newRow(key) << QString::fromLatin1(key) << value << expected;
		};
		row("SoftwareSASEnabled", [](const C& c) { return c.isSoftwareSASEnabled(); }, true);
		row("InterferingWindowsHandling", [](const C& c) { return int(c.interferingWindowsHandling()); }, 0);
		row("DisableSSPIBasedUserAuthentication", [](const C& c) { return c.disableSSPIBasedUserAuthentication(); }, false);
		row("HideDesktopForScreenGuard", [](const C& c) { return c.hideDesktopForScreenGuard(); }, true);
		row("HideTaskbarForScreenGuard", [](const C& c) { return c.hideTaskbarForScreenGuard(); }, true);
		row("HideStartMenuForScreenGuard", [](const C& c) { return c.hideStartMenuForScreenGuard(); }, true);
		row("UseCustomPowerSchemeForScreenGuard", [](const C& c) { return c.useCustomPowerSchemeForScreenGuard(); }, true);
		row("UseInterceptionDriver", [](const C& c) { return c.useInterceptionDriver(); }, true);
		row("DisableTouchDevicesForScreenGuard", [](const C& c) { return c.disableTouchDevicesForScreenGuard(); }, true);
		row("DisableKeyboardDevicesForScreenGuard", [](const C& c) { return c.disableKeyboardDevicesForScreenGuard(); }, false);
		row("DisableMouseDevicesForScreenGuard", [](const C& c) { return c.disableMouseDevicesForScreenGuard(); }, false);
		row("LogonInputStartDelay", [](const C& c) { return c.logonInputStartDelay(); }, 1000);
		row("LogonKeyPressInterval", [](const C& c) { return c.logonKeyPressInterval(); }, 10);
		row("LogonConfirmLegalNotice", [](const C& c) { return c.logonConfirmLegalNotice(); }, false);
	}

	void defaults()
	{
		QFETCH(QString, key);
		QFETCH(ConfigurationValue, value);
		QFETCH(QVariant, expected);

		const Win32PlatformConfiguration configuration(&TalvoCore::config());
		QCOMPARE(TalvoCore::config().hasValue(key, Group), false);
		QCOMPARE(value(configuration), expected);

		// the page shows the same, from the same key
		if (auto* box = m_page->findChild<QCheckBox*>(widgetName(key)); box != nullptr)
		{
			QCOMPARE(box->isChecked(), expected.toBool());
		}
		else if (auto* spinBox = m_page->findChild<QSpinBox*>(widgetName(key)); spinBox != nullptr)
		{
			QCOMPARE(spinBox->value(), expected.toInt());
		}
		else
		{
			QCOMPARE(comboBox()->currentIndex(), expected.toInt());
		}
	}

	void form()
	{
		QCOMPARE(m_page->parent(), nullptr);
		QCOMPARE(m_page->objectName(), QStringLiteral("Win32PlatformConfigurationPage"));
		QCOMPARE(m_page->windowTitle(), QStringLiteral("Windows"));
		QVERIFY(m_page->windowIcon().isNull() == false);
		QCOMPARE(QIcon(QStringLiteral(":/windows/windows-logo.png")).isNull(), false);
		QCOMPARE(Configuration::UiMapping::flags(m_page.get()), Configuration::Property::Flag::Advanced);

		const QList<std::pair<const char*, const char*>> groupBoxes{
			{"groupBox_2", "General"}, {"groupBox_3", "User authentication"}, {"groupBox_4", "User login"},
			{"groupBox", "Screen lock"}};
		for (const auto& [name, title] : groupBoxes)
		{
			auto* box = m_page->findChild<QGroupBox*>(QLatin1String(name));
			QVERIFY2(box != nullptr, name);
			QCOMPARE(box->title(), QLatin1String(title));
		}

		const QList<std::pair<const char*, const char*>> labels{
			{"interferingWindowsHandlingLabel", "Handling of interfering windows"},
			{"label", "Input start delay"}, {"label_2", "Simulated key presses interval"}};
		for (const auto& [name, text] : labels)
		{
			auto* label = m_page->findChild<QLabel*>(QLatin1String(name));
			QVERIFY2(label != nullptr, name);
			QCOMPARE(label->text(), QLatin1String(text));
		}

		const QList<std::pair<const char*, const char*>> texts{
			{"isSoftwareSASEnabled", "Enable SAS generation by software (Ctrl+Alt+Del)"},
			{"disableSSPIBasedUserAuthentication", "Use alternative user authentication mechanism"},
			{"logonConfirmLegalNotice", "Confirm legal notice (message displayed before user logs in)"},
			{"hideTaskbarForScreenGuard", "Hide taskbar"},
			{"hideStartMenuForScreenGuard", "Hide start menu"},
			{"hideDesktopForScreenGuard", "Hide desktop"},
			{"useCustomPowerSchemeForScreenGuard", "Use custom power scheme with disabled power and sleep buttons"},
			{"useInterceptionDriver", "Use input device interception driver"},
			{"disableTouchDevicesForScreenGuard", "Disable touchpads and touchscreens"},
			{"disableKeyboardDevicesForScreenGuard", "Disable keyboard devices"},
			{"disableMouseDevicesForScreenGuard", "Disable mouse devices"}};
		for (const auto& [name, text] : texts)
		{
			auto* box = m_page->findChild<QCheckBox*>(QLatin1String(name));
			QVERIFY2(box != nullptr, name);
			QCOMPARE(box->text(), QLatin1String(text));
			QCOMPARE(Configuration::UiMapping::flags(box), Configuration::Property::Flag::Advanced);
		}

		// the screen lock's boxes in their order, top to bottom
		auto* screenLock = m_page->findChild<QGroupBox*>(QStringLiteral("groupBox"));
		int previousTop = -1;
		for (int i = 3; i < texts.size(); ++i)
		{
			auto* box = screenLock->findChild<QCheckBox*>(QLatin1String(texts[i].first));
			QVERIFY2(box != nullptr, texts[i].first);
			QVERIFY(box->geometry().top() > previousTop);
			previousTop = box->geometry().top();
		}

		QCOMPARE(comboBox()->count(), 4);
		const QStringList items{QStringLiteral("None"), QStringLiteral("Fix window attributes"),
								QStringLiteral("Terminate related process"), QStringLiteral("Close session")};
		for (int i = 0; i < items.size(); ++i)
		{
			QCOMPARE(comboBox()->itemText(i), items[i]);
			QCOMPARE(comboBox()->itemData(i).isValid(), false);
			QCOMPARE(comboBox()->itemIcon(i).isNull(), true);
		}
		QCOMPARE(Configuration::UiMapping::flags(comboBox()), Configuration::Property::Flag::Advanced);
	}

	// a start delay of 100 to 5000 ms in steps of 100, a key interval of 5 to 100 ms in steps of 5
	void spinBoxes_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<int>("minimum");
		QTest::addColumn<int>("maximum");
		QTest::addColumn<int>("step");

		QTest::newRow("logonInputStartDelay") << "logonInputStartDelay" << 100 << 5000 << 100;
		QTest::newRow("logonKeyPressInterval") << "logonKeyPressInterval" << 5 << 100 << 5;
	}

	void spinBoxes()
	{
		QFETCH(QString, name);
		QFETCH(int, minimum);
		QFETCH(int, maximum);
		QFETCH(int, step);

		auto* box = m_page->findChild<QSpinBox*>(name);
		QVERIFY(box != nullptr);
		QCOMPARE(box->minimum(), minimum);
		QCOMPARE(box->maximum(), maximum);
		QCOMPARE(box->singleStep(), step);
		QCOMPARE(box->suffix(), QStringLiteral(" ms"));
		QCOMPARE(Configuration::UiMapping::flags(box), Configuration::Property::Flag::Advanced);

		// typed values outside the range do not get through, and what the box holds is stored
		const auto key = name == QLatin1String("logonInputStartDelay") ? QStringLiteral("LogonInputStartDelay")
																	  : QStringLiteral("LogonKeyPressInterval");
		for (const auto& [typed, shown] : QList<std::pair<int, int>>{{minimum - 1, minimum}, {maximum + 1, maximum}})
		{
			box->setValue(typed);
			QCOMPARE(box->value(), shown);
			QCOMPARE(TalvoCore::config().value(key, Group).toInt(), shown);
		}

		// the configuration itself keeps what it is given
		Win32PlatformConfiguration configuration(&TalvoCore::config());
		configuration.setLogonInputStartDelay(50);
		QCOMPARE(configuration.logonInputStartDelay(), 50);
	}

	void tabOrder()
	{
		const QStringList order{
			QStringLiteral("isSoftwareSASEnabled"), QStringLiteral("interferingWindowsHandling"),
			QStringLiteral("disableSSPIBasedUserAuthentication"), QStringLiteral("logonInputStartDelay"),
			QStringLiteral("logonKeyPressInterval"), QStringLiteral("logonConfirmLegalNotice"),
			QStringLiteral("hideTaskbarForScreenGuard"), QStringLiteral("hideStartMenuForScreenGuard"),
			QStringLiteral("hideDesktopForScreenGuard"), QStringLiteral("useCustomPowerSchemeForScreenGuard"),
			QStringLiteral("useInterceptionDriver"), QStringLiteral("disableTouchDevicesForScreenGuard"),
			QStringLiteral("disableKeyboardDevicesForScreenGuard"), QStringLiteral("disableMouseDevicesForScreenGuard")};

		QWidget* widget = m_page->findChild<QWidget*>(order.first());
		QVERIFY(widget != nullptr);
		for (int i = 1; i < order.size(); ++i)
		{
			// the spin boxes' line edits sit in the chain between them
			do
			{
				widget = widget->nextInFocusChain();
			} while (order.contains(widget->objectName()) == false && widget != m_page.get());
			QCOMPARE(widget->objectName(), order[i]);
		}
	}

	// every check box writes its own key, and shows what is stored there
	void checkBoxes()
	{
		for (const auto& [name, key] : CheckBoxes)
		{
			auto* box = m_page->findChild<QCheckBox*>(QLatin1String(name));
			QVERIFY2(box != nullptr, name);
			const auto before = box->isChecked();
			box->click();
			QCOMPARE(TalvoCore::config().value(QLatin1String(key), Group).toBool(), before == false);
		}

		for (const auto& [name, key] : CheckBoxes)
		{
			TalvoCore::config().setValue(QLatin1String(key), true, Group);
		}
		m_page->initWidgetsFromProperties();
		for (const auto& [name, key] : CheckBoxes)
		{
			QCOMPARE(m_page->findChild<QCheckBox*>(QLatin1String(name))->isChecked(), true);
		}
	}

	void interferingWindowsHandling_data()
	{
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<QString>("shown");

		QTest::newRow("stored number") << QVariant(2) << "Terminate related process";
		QTest::newRow("stored text of a number, as the registry keeps it") << QVariant(QStringLiteral("1"))
																		   << "Fix window attributes";
		QTest::newRow("stored key name") << QVariant(QStringLiteral("CloseSession")) << "Close session";
	}

	void interferingWindowsHandling()
	{
		QFETCH(QVariant, stored);
		QFETCH(QString, shown);

		TalvoCore::config().setValue(QStringLiteral("InterferingWindowsHandling"), stored, Group);
		m_page->initWidgetsFromProperties();
		QCOMPARE(comboBox()->currentText(), shown);
	}

	void choosingStoresTheValue()
	{
		comboBox()->setCurrentIndex(comboBox()->findText(QStringLiteral("Close session")));
		QCOMPARE(TalvoCore::config().value(QStringLiteral("InterferingWindowsHandling"), Group).toInt(), 3);
		QCOMPARE(Win32PlatformConfiguration(&TalvoCore::config()).interferingWindowsHandling(),
				 WindowsSessionFunctions::InterferingWindowHandling::CloseSession);

		comboBox()->setCurrentIndex(0);
		QCOMPARE(TalvoCore::config().value(QStringLiteral("InterferingWindowsHandling"), Group).toInt(), 0);
	}

	void shot()
	{
		const auto directory = qEnvironmentVariable("TALVO_WIN32_PLATFORM_SHOTS");
		if (directory.isEmpty())
		{
			QSKIP("TALVO_WIN32_PLATFORM_SHOTS names no folder for the page's PNG");
		}
		QVERIFY(QDir().mkpath(directory));
		m_page->resize(m_page->sizeHint().expandedTo(QSize(640, 0)));
		QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
		QCoreApplication::processEvents();
		// what Wine put on the display, not Qt's own rendering of the widgets
		const auto file = directory + QStringLiteral("/Win32PlatformConfigurationPage.png");
		const auto image = m_page->screen()->grabWindow(m_page->winId());
		QVERIFY(image.isNull() == false);
		QVERIFY(image.save(file));
		qInfo() << "page drawn into" << file;
	}

private:
	static QString widgetName(const QString& key)
	{
		for (const auto& [name, checkBoxKey] : CheckBoxes)
		{
			if (key == QLatin1String(checkBoxKey))
			{
				return QLatin1String(name);
			}
		}
		auto name = key;
		name[0] = name[0].toLower();
		return name;
	}

	QComboBox* comboBox() const
	{
		return m_page->findChild<QComboBox*>(QStringLiteral("interferingWindowsHandling"));
	}

	ConfigurationPagePluginInterface* m_pagePlugin{nullptr};
	std::unique_ptr<ConfigurationPage> m_page;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_Win32PlatformConfigurationPage, QApplication>(argc, argv);
}

#include "tst_Win32PlatformConfigurationPage.moc"
