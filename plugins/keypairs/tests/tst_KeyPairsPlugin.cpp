// The keypairs plugin object as the core loads it: its identity, the interfaces it answers, the command
// table of its module and the page it supplies.
#include <QApplication>
#include <QPluginLoader>
#include <QTest>

#include "CommandLinePluginInterface.h"
#include "ConfigurationPage.h"
#include "ConfigurationPagePluginInterface.h"
#include "PluginManager.h"
#include "RfbTestSupport.h"
#include "SandboxedTestMain.h"

namespace {

const Plugin::Uid KeyPairsUid(QStringLiteral("4790bad8-4c56-40d5-8361-099a68f0c24b"));

}


class tst_KeyPairsPlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		for (auto* candidate : TalvoCore::pluginManager().pluginObjects())
		{
			auto* plugin = qobject_cast<PluginInterface*>(candidate);
			if (plugin && plugin->uid() == KeyPairsUid)
			{
				m_object = candidate;
			}
		}
		QVERIFY2(m_object, "the keypairs plugin was not loaded");
	}

	void identity()
	{
		QPluginLoader loader(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins/keypairs.so"));
		QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("io.talvo.Talvo.Plugins.KeyPairs"));
		QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("KeyPairsPlugin"));

		auto* plugin = qobject_cast<PluginInterface*>(m_object);
		QVERIFY(plugin);
		QCOMPARE(plugin->description(), QStringLiteral("Command line support for managing authentication keys"));
		QCOMPARE(plugin->vendor(), QStringLiteral("Brantholm"));
		QVERIFY(plugin->copyright().isEmpty() == false);
		QCOMPARE(plugin->flags(), Plugin::Flags(Plugin::PluginFlag::NoFlags));

		for (const auto* name : {"KeyPairsPlugin", "CommandLinePluginInterface", "PluginInterface",
								 "ConfigurationPagePluginInterface", "io.talvo.Talvo.Plugins.PluginInterface",
								 "io.talvo.Talvo.Plugins.CommandLinePluginInterface",
								 "io.talvo.Talvo.Plugins.ConfigurationPagePluginInterface"})
		{
			QVERIFY2(m_object->qt_metacast(name), name);
		}
		QVERIFY(m_object->qt_metacast("io.talvo.Talvo.Plugins.FeatureProviderInterface") == nullptr);
	}

	void commands()
	{
		auto* module = qobject_cast<CommandLinePluginInterface*>(m_object);
		QVERIFY(module);
		QCOMPARE(module->moduleName(), QStringLiteral("keypairs"));
		QCOMPARE(module->moduleHelp(), QStringLiteral("Commands for managing authentication keys"));
		QCOMPARE(module->commandNames(), QStringList({QStringLiteral("create"), QStringLiteral("delete"),
													   QStringLiteral("export"), QStringLiteral("extract"),
													   QStringLiteral("import"), QStringLiteral("list"),
													   QStringLiteral("setaccessgroup")}));
		QCOMPARE(module->helpForCommand(QStringLiteral("extract")),
				 QStringLiteral("Extract public key from existing private key"));
		QCOMPARE(module->helpForCommand(QStringLiteral("help")), QString());

		// every command and help is a slot talvo-cli finds
		for (const auto* command : {"help", "create", "delete", "export", "extract", "import", "list", "setaccessgroup"})
		{
			const auto signature = QMetaObject::normalizedSignature(qPrintable(QStringLiteral("handle_%1(QStringList)").arg(QLatin1String(command))));
			QVERIFY2(m_object->metaObject()->indexOfMethod(signature.constData()) >= 0, command);
		}
	}

	void configurationPage()
	{
		auto* pages = qobject_cast<ConfigurationPagePluginInterface*>(m_object);
		QVERIFY(pages);
		std::unique_ptr<ConfigurationPage> page(pages->newConfigurationPage());
		QVERIFY(page);
		QCOMPARE(page->parent(), nullptr);
		QCOMPARE(page->windowTitle(), QStringLiteral("Authentication keys"));
		QVERIFY(page->inherits("KeyPairsConfigurationPage"));
	}

private:
	QObject* m_object{nullptr};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_KeyPairsPlugin, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_KeyPairsPlugin.moc"
