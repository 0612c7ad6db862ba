// The foreign VNC server's configuration form: its layout, what it shows and what it stores.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include "ConfigurationPassword.h"
#include "ConfigurationProperty.h"
#include "ForeignVncTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace ForeignVncTest;

namespace {

const QString Group = QStringLiteral("ForeignVncServer");
const QString PortKey = QStringLiteral("ServerPort");
const QString PasswordKey = QStringLiteral("Password");

std::unique_ptr<QWidget> newWidget()
{
	return std::unique_ptr<QWidget>(plugin()->newConfigurationWidget());
}

}


class tst_ForeignVncServerConfigurationWidget : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(plugin(), qPrintable(pluginFilePath()));
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(PortKey, Group);
		TalvoCore::config().removeValue(PasswordKey, Group);
	}

	void form()
	{
		const auto widget = newWidget();
		QVERIFY(widget);
		QCOMPARE(widget->parent(), nullptr);
		QCOMPARE(widget->objectName(), QStringLiteral("ForeignVncServerConfigurationWidget"));
		QCOMPARE(widget->windowTitle(), QStringLiteral("Foreign VNC server configuration"));

		auto* layout = widget->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
		QVERIFY(layout);
		QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));

		const auto* portLabel = widget->findChild<QLabel*>(QStringLiteral("label_2"));
		const auto* passwordLabel = widget->findChild<QLabel*>(QStringLiteral("label"));
		auto* port = widget->findChild<QSpinBox*>(QStringLiteral("serverPort"));
		auto* password = widget->findChild<QLineEdit*>(QStringLiteral("password"));
		QVERIFY(portLabel && passwordLabel && port && password);
		QCOMPARE(portLabel->text(), QStringLiteral("Port:"));
		QCOMPARE(passwordLabel->text(), QStringLiteral("Password:"));
		QCOMPARE(layout->itemAtPosition(0, 0)->widget(), portLabel);
		QCOMPARE(layout->itemAtPosition(0, 1)->widget(), port);
		QCOMPARE(layout->itemAtPosition(1, 0)->widget(), passwordLabel);
		QCOMPARE(layout->itemAtPosition(1, 1)->widget(), password);

		QCOMPARE(port->minimum(), 1024);
		QCOMPARE(port->maximum(), 65535);
		QCOMPARE(port->value(), 5900);
		QCOMPARE(password->echoMode(), QLineEdit::Password);
		QVERIFY(password->text().isEmpty());

		const auto standard = Configuration::Property::Flags(Configuration::Property::Flag::Standard);
		QCOMPARE(port->property("ConfigPropertyFlags").value<Configuration::Property::Flags>(), standard);
		QCOMPARE(password->property("ConfigPropertyFlags").value<Configuration::Property::Flags>(), standard);
	}

	void showsStoredValues_data()
	{
		QTest::addColumn<QVariant>("storedPort");
		QTest::addColumn<int>("shownPort");
		QTest::addColumn<QByteArray>("password");

		QTest::newRow("port in range") << QVariant(6001) << 6001 << QByteArrayLiteral("s3cret!x");
		QTest::newRow("port as text") << QVariant(QStringLiteral("5999")) << 5999 << QByteArrayLiteral("pw");
		QTest::newRow("port below the range") << QVariant(80) << 1024 << QByteArray();
		QTest::newRow("port above the range") << QVariant(70000) << 65535 << QString(QStringLiteral("größe")).toUtf8();
	}

	void showsStoredValues()
	{
		QFETCH(QVariant, storedPort);
		QFETCH(int, shownPort);
		QFETCH(QByteArray, password);

		auto& config = TalvoCore::config();
		config.setValue(PortKey, storedPort, Group);
		const auto encrypted = Configuration::Password::fromPlainText(password).encrypted();
		config.setValue(PasswordKey, encrypted, Group);

		const auto widget = newWidget();
		QCOMPARE(widget->findChild<QSpinBox*>(QStringLiteral("serverPort"))->value(), shownPort);
		QCOMPARE(widget->findChild<QLineEdit*>(QStringLiteral("password"))->text().toUtf8(), password);

		// showing a clamped port stores nothing
		QCOMPARE(config.value(PortKey, Group), storedPort);
		QCOMPARE(config.value(PasswordKey, Group).toString(), encrypted);
	}

	// A stored text that does not decrypt shows as no password and stays stored until one is typed.
	void undecryptableStoredPassword()
	{
		auto& config = TalvoCore::config();
		const auto damaged = QStringLiteral("00ff00ff");
		config.setValue(PasswordKey, damaged, Group);

		QTest::ignoreMessage(QtCriticalMsg, "failed to decrypt password!");
		const auto widget = newWidget();
		QVERIFY(widget->findChild<QLineEdit*>(QStringLiteral("password"))->text().isEmpty());
		QCOMPARE(config.value(PasswordKey, Group).toString(), damaged);
	}

	void storesEdits()
	{
		auto widget = newWidget();
		auto* port = widget->findChild<QSpinBox*>(QStringLiteral("serverPort"));
		auto* password = widget->findChild<QLineEdit*>(QStringLiteral("password"));

		port->setValue(5905);
		QCOMPARE(plugin()->requiredPort(), 5905);

		QTest::keyClicks(password, QStringLiteral("nEw-9"));
		const auto stored = TalvoCore::config().value(PasswordKey, Group).toString();
		QVERIFY(stored.contains(QStringLiteral("nEw-9")) == false);
		QVERIFY(stored.size() >= 64);
		QCOMPARE(plugin()->requiredPassword().toByteArray(), QByteArrayLiteral("nEw-9"));

		// the configuration outlives the widget
		password->clear();
		QVERIFY(plugin()->requiredPassword().isEmpty());
		widget.reset();
		QCOMPARE(plugin()->requiredPort(), 5905);
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ForeignVncServerConfigurationWidget, QApplication>(argc, argv, TalvoCore::Component::Configurator, ChildLogLevel::Quiet, prepareSandboxedConfigurationKey);
}

#include "tst_ForeignVncServerConfigurationWidget.moc"
