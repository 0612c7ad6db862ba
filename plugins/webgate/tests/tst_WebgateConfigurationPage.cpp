// The Web API's settings and their page, offscreen: defaults and flags, the form's ranges, and that
// every widget change reaches its setting.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "ConfigurationUiMapping.h"
#include "SandboxedTestMain.h"
#include "WebgateConfiguration.h"
#include "WebgateConfigurationPage.h"
#include "WebgatePlugin.h"

class tst_WebgateConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void defaults_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<QVariant>("value");

		QTest::newRow("server disabled") << "HttpServerEnabled" << QVariant(false);
		QTest::newRow("port") << "HttpServerPort" << QVariant(11080);
		QTest::newRow("lifetime") << "ConnectionLifetime" << QVariant(3);
		QTest::newRow("idle timeout") << "ConnectionIdleTimeout" << QVariant(60);
		QTest::newRow("authentication timeout") << "ConnectionAuthenticationTimeout" << QVariant(15);
		QTest::newRow("connection limit") << "ConnectionLimit" << QVariant(32);
		QTest::newRow("https off") << "HttpsEnabled" << QVariant(false);
		QTest::newRow("no certificate") << "TlsCertificateFile" << QVariant(QString());
		QTest::newRow("no key") << "TlsPrivateKeyFile" << QVariant(QString());
	}

	void defaults()
	{
		QFETCH(QString, key);
		QFETCH(QVariant, value);

		WebgateConfiguration configuration(&TalvoCore::config());
		const auto* property = Configuration::Property::find(configuration.object(), key, QStringLiteral("Webgate"));
		QVERIFY(property != nullptr);
		QCOMPARE(property->flags(), Configuration::Property::Flags(Configuration::Property::Flag::Advanced));
		QCOMPARE(property->variantValue().toString(), value.toString());
	}

	void form_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<int>("minimum");
		QTest::addColumn<int>("maximum");
		QTest::addColumn<int>("step");
		QTest::addColumn<QString>("suffix");

		QTest::newRow("port") << "httpServerPort" << 1 << 65535 << 10 << "";
		QTest::newRow("lifetime") << "connectionLifetime" << 1 << 24 << 1 << " h";
		QTest::newRow("idle timeout") << "connectionIdleTimeout" << 10 << 3600 << 10 << " s";
		QTest::newRow("authentication timeout") << "connectionAuthenticationTimeout" << 10 << 3600 << 10 << " s";
		QTest::newRow("connection limit") << "connectionLimit" << 1 << 1000 << 10 << "";
	}

	void form()
	{
		QFETCH(QString, name);
		QFETCH(int, minimum);
		QFETCH(int, maximum);
		QFETCH(int, step);
		QFETCH(QString, suffix);

		const std::unique_ptr<ConfigurationPage> page(m_plugin.newConfigurationPage());
		QCOMPARE(page->parent(), nullptr);
		QCOMPARE(page->windowTitle(), QStringLiteral("Web API"));
		QVERIFY(page->windowIcon().isNull() == false);
		QCOMPARE(Configuration::UiMapping::flags(page.get()),
				 Configuration::Property::Flags(Configuration::Property::Flag::Advanced));

		const auto* spinBox = page->findChild<QSpinBox*>(name);
		QVERIFY(spinBox != nullptr);
		QCOMPARE(spinBox->minimum(), minimum);
		QCOMPARE(spinBox->maximum(), maximum);
		QCOMPARE(spinBox->singleStep(), step);
		QCOMPARE(spinBox->suffix(), suffix);

		for (const auto* button : {"browseTlsCertificateFile", "browseTlsPrivateKeyFile"})
		{
			QVERIFY(page->findChild<QToolButton*>(QLatin1String(button)) != nullptr);
		}
	}

	void binding()
	{
		auto& configuration = m_plugin.configuration();
		configuration.setHttpServerPort(11080);
		configuration.setHttpsEnabled(false);
		configuration.setTlsCertificateFile({});

		const std::unique_ptr<ConfigurationPage> page(m_plugin.newConfigurationPage());
		page->initWidgetsFromProperties();
		page->bindWidgetsToProperties();

		auto* port = page->findChild<QSpinBox*>(QStringLiteral("httpServerPort"));
		QCOMPARE(port->value(), 11080);
		QCOMPARE(Configuration::UiMapping::flags(port), Configuration::Property::Flags(Configuration::Property::Flag::Advanced));
		port->setValue(12345);
		QCOMPARE(configuration.httpServerPort(), 12345);

		page->findChild<QCheckBox*>(QStringLiteral("httpsEnabled"))->setChecked(true);
		QCOMPARE(configuration.httpsEnabled(), true);

		page->findChild<QLineEdit*>(QStringLiteral("tlsCertificateFile"))->setText(QStringLiteral("/etc/ssl/cert.pem"));
		QCOMPARE(configuration.tlsCertificateFile(), QStringLiteral("/etc/ssl/cert.pem"));
	}

	void commands()
	{
		QCOMPARE(m_plugin.commandNames(), QStringList{QStringLiteral("runserver")});
		QCOMPARE(m_plugin.helpForCommand(QStringLiteral("runserver")), QStringLiteral("Run Webgate server"));
		QCOMPARE(m_plugin.helpForCommand(QStringLiteral("other")), QString());
		QCOMPARE(m_plugin.moduleName(), QStringLiteral("webgate"));
	}

private:
	WebgatePlugin m_plugin;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_WebgateConfigurationPage, QApplication>(argc, argv);
}

#include "tst_WebgateConfigurationPage.moc"
