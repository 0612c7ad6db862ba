// The page "Demo server" offscreen: its form, the defaults a fresh configuration shows, and the keys
// under "Demo/" that its edits write.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include "ConfigurationUiMapping.h"
#include "DemoConfigurationPage.h"
#include "DemoFeaturePlugin.h"
#include "SandboxedTestMain.h"


class tst_DemoConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_plugin = std::make_unique<DemoFeaturePlugin>();
		m_page.reset(m_plugin->newConfigurationPage());
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();
		m_page->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
	}

	void cleanup()
	{
		m_page.reset();
		m_plugin.reset();
		for (const auto* key : {"SlowDownThumbnailUpdates", "BandwidthLimit", "FramebufferUpdateInterval",
								"KeyFrameInterval", "MemoryLimit"})
		{
			TalvoCore::config().removeValue(QLatin1String(key), QStringLiteral("Demo"));
		}
	}

	void form()
	{
		QCOMPARE(m_page->parent(), nullptr);
		QCOMPARE(m_page->objectName(), QStringLiteral("DemoConfigurationPage"));
		QCOMPARE(m_page->windowTitle(), QStringLiteral("Demo server"));
		QVERIFY(m_page->windowIcon().isNull() == false);
		QCOMPARE(Configuration::UiMapping::flags(m_page.get()), Configuration::Property::Flag::Advanced);
		QCOMPARE(m_page->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title(), QStringLiteral("Tunables"));
		QCOMPARE(checkBox()->text(), QStringLiteral("Slow down thumbnail updates while demo is running"));

		const QList<std::tuple<const char*, const char*, const char*, int, int, int, const char*>> spinBoxes{
			{"label", "Update interval", "framebufferUpdateInterval", 20, 500, 20, " ms"},
			{"label_2", "Key frame interval", "keyFrameInterval", 1, 30, 1, " s"},
			{"label_3", "Memory limit", "memoryLimit", 64, 512, 16, " MB"},
			{"label_4", "Bandwidth limit", "bandwidthLimit", 1, 1000, 1, " MB/s"}};
		for (const auto& [label, text, name, minimum, maximum, step, suffix] : spinBoxes)
		{
			QCOMPARE(m_page->findChild<QLabel*>(QLatin1String(label))->text(), QLatin1String(text));
			auto* box = spinBox(name);
			QCOMPARE(box->minimum(), minimum);
			QCOMPARE(box->maximum(), maximum);
			QCOMPARE(box->singleStep(), step);
			QCOMPARE(box->suffix(), QLatin1String(suffix));
			QCOMPARE(Configuration::UiMapping::flags(box), Configuration::Property::Flag::Advanced);
		}

		// the tab order follows the form from top to bottom
		QWidget* widget = checkBox();
		for (const auto* name : {"framebufferUpdateInterval", "keyFrameInterval", "memoryLimit", "bandwidthLimit"})
		{
			widget = widget->nextInFocusChain();
			while (widget->focusPolicy() == Qt::NoFocus || qobject_cast<QSpinBox*>(widget) == nullptr)
			{
				widget = widget->nextInFocusChain();
			}
			QCOMPARE(widget->objectName(), QLatin1String(name));
		}
	}

	void defaults()
	{
		QCOMPARE(checkBox()->isChecked(), true);
		// 50 is off the spin box's steps from 20 and still shows as it is
		QCOMPARE(spinBox("framebufferUpdateInterval")->value(), 50);
		QCOMPARE(spinBox("keyFrameInterval")->value(), 10);
		QCOMPARE(spinBox("memoryLimit")->value(), 128);
		QCOMPARE(spinBox("bandwidthLimit")->value(), 100);
	}

	void edits_data()
	{
		QTest::addColumn<QString>("widget");
		QTest::addColumn<int>("value");
		QTest::addColumn<QString>("key");

		QTest::newRow("update interval") << "framebufferUpdateInterval" << 120 << "FramebufferUpdateInterval";
		QTest::newRow("key frame interval") << "keyFrameInterval" << 3 << "KeyFrameInterval";
		QTest::newRow("memory limit") << "memoryLimit" << 256 << "MemoryLimit";
		QTest::newRow("bandwidth limit") << "bandwidthLimit" << 50 << "BandwidthLimit";
	}

	void edits()
	{
		QFETCH(QString, widget);
		QFETCH(int, value);
		QFETCH(QString, key);

		spinBox(widget.toLatin1().constData())->setValue(value);
		QCOMPARE(TalvoCore::config().value(key, QStringLiteral("Demo")).toInt(), value);
	}

	void checkBoxEdit()
	{
		checkBox()->setChecked(false);
		QCOMPARE(TalvoCore::config().value(QStringLiteral("SlowDownThumbnailUpdates"), QStringLiteral("Demo")).toBool(), false);
		QCOMPARE(m_plugin->configuration().slowDownThumbnailUpdates(), false);
	}

	void storedValuesShow()
	{
		TalvoCore::config().setValue(QStringLiteral("KeyFrameInterval"), 25, QStringLiteral("Demo"));
		TalvoCore::config().setValue(QStringLiteral("SlowDownThumbnailUpdates"), false, QStringLiteral("Demo"));
		m_page->initWidgetsFromProperties();
		QCOMPARE(spinBox("keyFrameInterval")->value(), 25);
		QCOMPARE(checkBox()->isChecked(), false);
	}

	void screenshot()
	{
		const auto fileName = qEnvironmentVariable("TALVO_DEMO_PAGE_SHOT");
		if (fileName.isEmpty())
		{
			QSKIP("TALVO_DEMO_PAGE_SHOT names no file");
		}
		m_page->resize(m_page->sizeHint().expandedTo(QSize(480, 260)));
		QApplication::processEvents();
		QVERIFY(m_page->grab().save(fileName));
	}

private:
	QCheckBox* checkBox() const
	{
		return m_page->findChild<QCheckBox*>(QStringLiteral("slowDownThumbnailUpdates"));
	}

	QSpinBox* spinBox(const char* name) const
	{
		auto* box = m_page->findChild<QSpinBox*>(QLatin1String(name));
		Q_ASSERT(box);
		return box;
	}

	std::unique_ptr<DemoFeaturePlugin> m_plugin;
	std::unique_ptr<ConfigurationPage> m_page;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DemoConfigurationPage, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_DemoConfigurationPage.moc"
