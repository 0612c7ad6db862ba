// The Wayland VNC server's configuration form: its layout, its flags, what it shows and what it stores.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "ConfigurationProperty.h"
#include "ConfigurationUiMapping.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WaylandVncTestSupport.h"

using namespace WaylandVncTest;

namespace {

const QString Group = QStringLiteral("PipeWireVnc");

std::unique_ptr<QWidget> newWidget()
{
	return std::unique_ptr<QWidget>(plugin()->newConfigurationWidget());
}

Configuration::Property::Flags flagsOf(const QWidget* widget)
{
	return Configuration::UiMapping::flags(widget);
}

}


class tst_PipeWireVncConfigurationWidget : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(plugin(), qPrintable(pluginFilePath()));
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(QStringLiteral("PersistRestoreToken"), Group);
		TalvoCore::config().removeValue(QStringLiteral("PreauthorizeScreenSharing"), Group);
	}

	void form()
	{
		const auto widget = newWidget();
		QVERIFY(widget);
		QCOMPARE(widget->parent(), nullptr);
		QCOMPARE(widget->objectName(), QStringLiteral("PipeWireVncConfigurationWidget"));
		QCOMPARE(widget->windowTitle(), QStringLiteral("PipeWire VNC server configuration"));
		QCOMPARE(flagsOf(widget.get()), Configuration::Property::Flags(Configuration::Property::Flag::Advanced));

		auto* layout = widget->findChild<QVBoxLayout*>(QStringLiteral("verticalLayout"));
		QVERIFY(layout);
		QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));

		auto* persist = widget->findChild<QCheckBox*>(QStringLiteral("persistRestoreToken"));
		QVERIFY(persist);
		QCOMPARE(persist->text(), QStringLiteral("Remember the screen sharing approval across restarts"));
		QCOMPARE(flagsOf(persist), Configuration::Property::Flags(Configuration::Property::Flag::Advanced));
		auto* note = widget->findChild<QLabel*>(QStringLiteral("persistRestoreTokenNote"));
		QVERIFY(note);
		QVERIFY(note->wordWrap());
		QCOMPARE(note->text(), QStringLiteral("The approval token is stored in the user's state directory. Any program "
											  "running as the same user can read it and share the screen without asking."));
		QCOMPARE(layout->indexOf(persist), 0);
		QCOMPARE(layout->indexOf(note), 1);

		auto* preauthorize = widget->findChild<QCheckBox*>(QStringLiteral("preauthorizeScreenSharing"));
		QVERIFY(preauthorize);
		QCOMPARE(flagsOf(preauthorize), Configuration::Property::Flags(Configuration::Property::Flag::Advanced));
	}

	void showsAndStores_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("checkBox");

		QTest::newRow("restore token") << "PersistRestoreToken" << "persistRestoreToken";
		QTest::newRow("preauthorization") << "PreauthorizeScreenSharing" << "preauthorizeScreenSharing";
	}

	void showsAndStores()
	{
		QFETCH(QString, key);
		QFETCH(QString, checkBox);

		{
			const auto widget = newWidget();
			auto* box = widget->findChild<QCheckBox*>(checkBox);
			QCOMPARE(box->isChecked(), false);
			// showing stores nothing
			QVERIFY(TalvoCore::config().hasValue(key, Group) == false);
			box->setChecked(true);
			QCOMPARE(TalvoCore::config().value(key, Group).toBool(), true);
		}

		const auto widget = newWidget();
		auto* box = widget->findChild<QCheckBox*>(checkBox);
		QCOMPARE(box->isChecked(), true);
		box->setChecked(false);
		QCOMPARE(TalvoCore::config().value(key, Group).toBool(), false);
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_PipeWireVncConfigurationWidget, QApplication>(argc, argv);
}

#include "tst_PipeWireVncConfigurationWidget.moc"
