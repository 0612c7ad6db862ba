// The plugin file integrated-vnc-server.dll as the core loads it under Wine: its identity and interfaces,
// and its configuration page drawn by the native platform plugin: the form, the spin box's range, the tab
// order, values shown from and stored to the group "UltraVNC", and a PNG of the page.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include "ConfigurationUiMapping.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "VncServerPluginInterface.h"

namespace {

const QString Group = QStringLiteral("UltraVNC");
const QStringList Keys{QStringLiteral("CaptureLayeredWindows"), QStringLiteral("MultiMonitorSupport"),
					   QStringLiteral("PollFullScreen"), QStringLiteral("LowAccuracy"),
					   QStringLiteral("DeskDupEngine"), QStringLiteral("MaxCPU")};

struct CheckBoxRow
{
	const char* name;
	const char* key;
	const char* text;
	int row;
	Configuration::Property::Flag flag;
};

// top to bottom
const CheckBoxRow CheckBoxes[] = {
	{"ultraVncCaptureLayeredWindows", "CaptureLayeredWindows", "Enable capturing of layered (semi-transparent) windows", 0,
	 Configuration::Property::Flag::Advanced},
	{"ultraVncMultiMonitorSupportEnabled", "MultiMonitorSupport", "Enable multi monitor support", 1,
	 Configuration::Property::Flag::Standard},
	{"ultraVncDeskDupEngineEnabled", "DeskDupEngine", "Enable Desktop Duplication Engine on Windows 8 and newer", 2,
	 Configuration::Property::Flag::Advanced},
	{"ultraVncPollFullScreen", "PollFullScreen", "Poll full screen (leave this enabled per default)", 3,
	 Configuration::Property::Flag::Advanced},
	{"ultraVncLowAccuracy", "LowAccuracy", "Low accuracy (turbo mode)", 4, Configuration::Property::Flag::Advanced}};

} // namespace

class tst_IntegratedVncServerPlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		for (auto* object : TalvoCore::pluginManager().pluginObjects())
		{
			if (object->metaObject()->className() == QByteArray("IntegratedVncServer"))
			{
				m_object = object;
			}
		}
		QVERIFY2(m_object != nullptr, "the core has not loaded integrated-vnc-server.dll");
		m_plugin = qobject_cast<PluginInterface*>(m_object);
		m_server = qobject_cast<VncServerPluginInterface*>(m_object);
		QVERIFY(m_plugin != nullptr);
		QVERIFY(m_server != nullptr);
	}

	void init()
	{
		for (const auto& key : Keys)
		{
			TalvoCore::config().removeValue(key, Group);
		}
	}

	void cleanup()
	{
		m_widget.reset();
		init();
	}

	void identity()
	{
		QCOMPARE(m_plugin->uid(), QUuid(QStringLiteral("39d7a07f-94db-4912-aa1a-c4df8aee3879")));
		QCOMPARE(m_plugin->version(), QVersionNumber(1, 1));
		QCOMPARE(m_plugin->name(), QStringLiteral("IntegratedVncServer"));
		QCOMPARE(m_plugin->description(), QStringLiteral("Integrated VNC server (UltraVNC)"));
		QCOMPARE(m_plugin->vendor(), QStringLiteral("Brantholm"));
		QVERIFY(m_plugin->copyright().isEmpty() == false);
		QCOMPARE(m_plugin->flags(), Plugin::Flags(Plugin::PluginFlag::ProvidesDefaultImplementation));
		QCOMPARE(m_server->sessionTypes(), QStringList({QStringLiteral("console"), QStringLiteral("rdp")}));
		QCOMPARE(m_server->requiredPort(), -1);
		QVERIFY(m_server->requiredPassword().isEmpty());

		for (const char* name : {"IntegratedVncServer", "VncServerPluginInterface", "PluginInterface",
								 "io.talvo.Talvo.Plugins.PluginInterface", "io.talvo.Talvo.Plugins.VncServerPluginInterface"})
		{
			QVERIFY2(m_object->qt_metacast(name) != nullptr, name);
		}

		QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/integrated-vnc-server.dll"));
		QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
				 QStringLiteral("io.talvo.Talvo.Plugins.IntegratedVncServer"));
	}

	void form()
	{
		showWidget();
		QCOMPARE(m_widget->parent(), nullptr);
		QCOMPARE(m_widget->objectName(), QStringLiteral("UltraVncConfigurationWidget"));
		QCOMPARE(m_widget->windowTitle(), QStringLiteral("Integrated VNC server configuration"));

		auto* grid = m_widget->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
		QVERIFY(grid != nullptr);
		QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
		const auto position = [grid](QWidget* widget) {
			int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
			grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
			return QList<int>{row, column, columnSpan};
		};

		for (const auto& row : CheckBoxes)
		{
			auto* box = m_widget->findChild<QCheckBox*>(QLatin1String(row.name));
			QVERIFY2(box != nullptr, row.name);
			QCOMPARE(box->text(), QLatin1String(row.text));
			QCOMPARE(position(box), QList<int>({row.row, 0, 2}));
			QCOMPARE(Configuration::UiMapping::flags(box), Configuration::Property::Flags(row.flag));
		}

		auto* label = m_widget->findChild<QLabel*>(QStringLiteral("ultraVncMaxCpuLabel"));
		QVERIFY(label != nullptr);
		QCOMPARE(label->text(), QStringLiteral("Maximum CPU usage"));
		QCOMPARE(position(label), QList<int>({6, 0, 1}));
		QCOMPARE(Configuration::UiMapping::flags(label), Configuration::Property::Flag::Advanced);

		auto* spinBox = maxCpu();
		QVERIFY(spinBox != nullptr);
		QCOMPARE(position(spinBox), QList<int>({6, 1, 1}));
		QCOMPARE(spinBox->suffix(), QStringLiteral("%"));
		QCOMPARE(spinBox->minimum(), 10);
		QCOMPARE(spinBox->maximum(), 100);
		QCOMPARE(spinBox->text(), QStringLiteral("100%"));
		QCOMPARE(Configuration::UiMapping::flags(spinBox), Configuration::Property::Flag::Advanced);
		// row 5 stays empty
		for (int column = 0; column < 2; ++column)
		{
			QCOMPARE(grid->itemAtPosition(5, column), nullptr);
		}
	}

	void tabOrder()
	{
		showWidget();
		const QStringList expected{QStringLiteral("ultraVncCaptureLayeredWindows"),
								   QStringLiteral("ultraVncMultiMonitorSupportEnabled"), QStringLiteral("ultraVncPollFullScreen"),
								   QStringLiteral("ultraVncDeskDupEngineEnabled"), QStringLiteral("ultraVncLowAccuracy")};
		QStringList chain;
		auto* widget = m_widget->findChild<QWidget*>(expected.first());
		QVERIFY(widget != nullptr);
		for (int i = 0; i < 32 && chain.size() < expected.size(); ++i, widget = widget->nextInFocusChain())
		{
			if (expected.contains(widget->objectName()) && chain.contains(widget->objectName()) == false)
			{
				chain.append(widget->objectName());
			}
		}
		QCOMPARE(chain, expected);
	}

	void spinBoxRange_data()
	{
		QTest::addColumn<int>("entered");
		QTest::addColumn<int>("shown");
		QTest::newRow("below the minimum") << 5 << 10;
		QTest::newRow("zero") << 0 << 10;
		QTest::newRow("the minimum") << 10 << 10;
		QTest::newRow("in range") << 55 << 55;
		QTest::newRow("above the maximum") << 150 << 100;
	}

	void spinBoxRange()
	{
		QFETCH(int, entered);
		QFETCH(int, shown);

		showWidget();
		maxCpu()->setValue(100);
		maxCpu()->setValue(entered);
		QCOMPARE(maxCpu()->value(), shown);
		QCOMPARE(maxCpu()->text(), QStringLiteral("%1%").arg(shown));
	}

	void editsAreStored_data()
	{
		QTest::addColumn<QString>("key");
		for (const auto& row : CheckBoxes)
		{
			QTest::newRow(row.key) << QString::fromLatin1(row.key);
		}
	}

	void editsAreStored()
	{
		QFETCH(QString, key);

		showWidget();
		QCheckBox* box = nullptr;
		for (const auto& row : CheckBoxes)
		{
			if (key == QLatin1String(row.key))
			{
				box = m_widget->findChild<QCheckBox*>(QLatin1String(row.name));
			}
		}
		QVERIFY(box != nullptr);
		// every setting defaults to on, and the page shows it so without storing anything
		QVERIFY(box->isChecked());
		QCOMPARE(TalvoCore::config().hasValue(key, Group), false);

		// on the indicator: a box spans both columns, its middle may lie beyond a short text
		const QPoint indicator(box->height() / 2, box->height() / 2);
		QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
		QCOMPARE(box->isChecked(), false);
		QCOMPARE(TalvoCore::config().value(key, Group).toBool(), false);
		QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
		QCOMPARE(TalvoCore::config().value(key, Group).toBool(), true);
	}

	void maxCpuIsShownAndStored()
	{
		TalvoCore::config().setValue(QStringLiteral("MaxCPU"), 35, Group);
		showWidget();
		QCOMPARE(maxCpu()->value(), 35);

		maxCpu()->clear();
		QTest::keyClicks(maxCpu(), QStringLiteral("70"));
		QCOMPARE(maxCpu()->value(), 70);
		QCOMPARE(TalvoCore::config().value(QStringLiteral("MaxCPU"), Group).toInt(), 70);
		// what the spin box refuses is never stored
		maxCpu()->setValue(5);
		QCOMPARE(TalvoCore::config().value(QStringLiteral("MaxCPU"), Group).toInt(), 10);
	}

	void shot()
	{
		const auto directory = qEnvironmentVariable("TALVO_IVNC_SHOTS");
		if (directory.isEmpty())
		{
			QSKIP("TALVO_IVNC_SHOTS names no folder for the page's PNG");
		}
		QVERIFY(QDir().mkpath(directory));
		showWidget();
		m_widget->resize(m_widget->sizeHint().expandedTo(QSize(480, 0)));
		QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
		QCoreApplication::processEvents();
		// what Wine put on the display, not Qt's own rendering of the widgets
		const auto file = directory + QStringLiteral("/UltraVncConfigurationWidget.png");
		const auto image = m_widget->screen()->grabWindow(m_widget->winId());
		QVERIFY(image.isNull() == false);
		QVERIFY(image.save(file));
		qInfo() << "page drawn into" << file;
	}

private:
	void showWidget()
	{
		m_widget.reset(m_server->newConfigurationWidget());
		QVERIFY(m_widget != nullptr);
		m_widget->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
	}

	QSpinBox* maxCpu() const
	{
		return m_widget->findChild<QSpinBox*>(QStringLiteral("ultraVncMaxCpu"));
	}

	QObject* m_object{nullptr};
	PluginInterface* m_plugin{nullptr};
	VncServerPluginInterface* m_server{nullptr};
	std::unique_ptr<QWidget> m_widget;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_IntegratedVncServerPlugin, QApplication>(argc, argv);
}

#include "tst_IntegratedVncServerPlugin.moc"
