// Declared settings: typed reads and writes, proxies with instance ids, lookup, lifetime, passwords, declaration helpers.
#include <QMetaEnum>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include "ConfigurationJsonStore.h"
#include "ConfigurationObject.h"
#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"
#include "CryptoCore.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using Configuration::Object;
using Configuration::Password;
using Configuration::Property;
using Configuration::Proxy;
using Configuration::TypedProperty;

namespace {

const char* const UnboundWriteVariable = "TALVO_TEST_UNBOUND_PROPERTY_WRITE";
// runs the test with a sandboxed core object
const char* const WithCoreVariable = "TALVO_TEST_WITH_CORE";
constexpr int ChildTimeout = 60000;

}

#define FOREACH_DEMO_CONFIG_PROPERTY(OP) \
	OP(TalvoCore::ApplicationVersion, applicationVersion, setApplicationVersion, "ApplicationVersion", "Core", \
	   TalvoCore::ApplicationVersion::Version_4_0, Hidden) \
	OP(QJsonObject, pluginVersions, setPluginVersions, "PluginVersions", "Core", QVariant(), Hidden) \
	OP(int, serverPort, setServerPort, "TalvoServerPort", "Network", 11100, Advanced) \
	OP(bool, isTrayIconHidden, setTrayIconHidden, "HideTrayIcon", "Service", false, Advanced) \
	OP(QString, logFileDirectory, setLogFileDirectory, "LogFileDirectory", "Logging", QStringLiteral("%TEMP%"), Standard) \
	OP(QStringList, disabledFeatures, setDisabledFeatures, "DisabledFeatures", "Features", QStringList(), Standard) \
	OP(QUuid, doubleClickFeature, setDoubleClickFeature, "ComputerDoubleClickFeature", "Master", \
	   QUuid(QStringLiteral("a18e545b-1321-4d4e-ac34-adc421c6e9c8")), Standard) \
	OP(QColor, backgroundColor, setBackgroundColor, "ComputerMonitoringBackgroundColor", "Master", Qt::white, Standard) \
	OP(QJsonArray, accessControlRules, setAccessControlRules, "AccessControlRules", "AccessControl", QVariant(), Standard) \
	OP(bool, legacyPrimaryFlag, setLegacyPrimaryFlag, "SoftwareSASEnabled", "Service", true, Legacy)

class DemoConfiguration : public Configuration::Object
{
	Q_OBJECT
public:
	DemoConfiguration()
	{
		FOREACH_DEMO_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
	}

	FOREACH_DEMO_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)
};


#define FOREACH_DEMO_PLUGIN_PROPERTY(OP) \
	OP(QString, serverUri, setServerUri, "ServerUri", "Demo", QStringLiteral("ldap://127.0.0.1"), Standard) \
	OP(Configuration::Password, bindPassword, setBindPassword, "BindPassword", "Demo", Configuration::Password(), Standard)

class DemoPluginConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit DemoPluginConfiguration(Configuration::Object* object) :
		Proxy(object)
	{
		FOREACH_DEMO_PLUGIN_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
	}

	FOREACH_DEMO_PLUGIN_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)
};


class tst_ConfigurationProperty : public QObject
{
	Q_OBJECT
private:
	// Passwords need the core's crypto core: the test function runs again in a child that starts a
	// sandboxed core object.
	static void runWithCore(const QString& testFunction)
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QString::fromLatin1(WithCoreVariable), QStringLiteral("1"));
		QProcess withCore;
		withCore.setProcessEnvironment(environment);
		withCore.setProcessChannelMode(QProcess::MergedChannels);
		withCore.start(QCoreApplication::applicationFilePath(), {testFunction});
		QVERIFY(withCore.waitForFinished(ChildTimeout));
		const auto report = withCore.readAll();
		QVERIFY2(withCore.exitStatus() == QProcess::NormalExit && withCore.exitCode() == 0, report.constData());
		QVERIFY2(report.contains("PASS   : tst_ConfigurationProperty::" + testFunction.section(QLatin1Char(':'), 0, 0).toUtf8()),
				 report.constData());
	}

private Q_SLOTS:
	void init()
	{
		QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
	}

	void objectBound()
	{
		Object object;
		QSignalSpy changed(&object, &Object::configurationChanged);
		const auto* property = new TypedProperty<int>(&object, QStringLiteral("K"), QStringLiteral("G"), 7);

		QCOMPARE(property->parent(), &object);
		QCOMPARE(property->lambdaContext(), &object);
		QCOMPARE(property->value(), 7);
		// reading a default writes nothing
		QVERIFY(object.data().isEmpty());

		property->setValue(3);
		QCOMPARE(property->value(), 3);
		QCOMPARE(object.data(), (QVariantMap{{QStringLiteral("G"), QVariantMap{{QStringLiteral("K"), 3}}}}));
		QCOMPARE(changed.count(), 1);

		property->setValue(3);
		QCOMPARE(changed.count(), 1);
	}

	void proxyBound_data()
	{
		QTest::addColumn<QString>("instanceId");
		QTest::addColumn<QString>("storedUnder");

		QTest::newRow("no instance") << QString() << "G";
		QTest::newRow("instance") << "I" << "G/I";
	}

	void proxyBound()
	{
		QFETCH(QString, instanceId);
		QFETCH(QString, storedUnder);

		Object object;
		Proxy proxy(&object);
		proxy.setInstanceId(instanceId);
		QCOMPARE(proxy.instanceParentKey(QStringLiteral("G")), storedUnder);

		const auto* property = new TypedProperty<QString>(&proxy, QStringLiteral("K"), QStringLiteral("G"), QStringLiteral("d"));
		QCOMPARE(property->parent(), &object);
		QCOMPARE(property->lambdaContext(), &proxy);
		QCOMPARE(property->parentKey(), QStringLiteral("G"));
		QCOMPARE(property->value(), QStringLiteral("d"));

		property->setValue(QStringLiteral("v"));
		QCOMPARE(object.value(QStringLiteral("K"), storedUnder), QVariant(QStringLiteral("v")));
		QVERIFY(proxy.hasValue(QStringLiteral("K"), QStringLiteral("G")));
		QCOMPARE(proxy.value(QStringLiteral("K"), QStringLiteral("G")), QVariant(QStringLiteral("v")));

		object.setValue(QStringLiteral("K"), QStringLiteral("w"), storedUnder);
		QCOMPARE(property->value(), QStringLiteral("w"));

		proxy.removeValue(QStringLiteral("K"), QStringLiteral("G"));
		QCOMPARE(object.hasValue(QStringLiteral("K"), storedUnder), false);
		QCOMPARE(property->value(), QStringLiteral("d"));
	}

	void removeInstance_data()
	{
		QTest::addColumn<QString>("instanceId");
		QTest::addColumn<QVariantMap>("remaining");

		QTest::newRow("instance") << "I" << QVariantMap{{"", QVariantMap{{"K", 2}}}, {"J", QVariantMap{{"K", 3}}}};
		QTest::newRow("no instance: the entry with an empty name")
			<< QString() << QVariantMap{{"I", QVariantMap{{"K", 1}}}, {"J", QVariantMap{{"K", 3}}}};
	}

	void removeInstance()
	{
		QFETCH(QString, instanceId);
		QFETCH(QVariantMap, remaining);

		Object object;
		object.setValue(QStringLiteral("K"), 1, QStringLiteral("G/I"));
		object.setValue(QStringLiteral("K"), 2, QStringLiteral("G/"));
		object.setValue(QStringLiteral("K"), 3, QStringLiteral("G/J"));

		Proxy proxy(&object);
		proxy.setInstanceId(instanceId);
		proxy.removeInstance(QStringLiteral("G"));

		QCOMPARE(object.data(), (QVariantMap{{QStringLiteral("G"), remaining}}));
	}

	void find()
	{
		Object object;
		const auto* plain = new Property(&object, QStringLiteral("K"), QStringLiteral("G"), 1);
		const auto* typed = new TypedProperty<bool>(&object, QStringLiteral("B"), QStringLiteral("G/H"), true);
		Proxy proxy(&object);
		proxy.setInstanceId(QStringLiteral("I"));
		const auto* proxied = new TypedProperty<int>(&proxy, QStringLiteral("P"), QStringLiteral("Plugin"), 0);

		QCOMPARE(Property::find(&object, QStringLiteral("K"), QStringLiteral("G")), plain);
		QCOMPARE(Property::find(&object, QStringLiteral("B"), QStringLiteral("G/H")), typed);
		QCOMPARE(Property::find(&object, QStringLiteral("P"), QStringLiteral("Plugin")), proxied);
		QCOMPARE(Property::find(&object, QStringLiteral("K"), QStringLiteral("G/")), nullptr);
		QCOMPARE(Property::find(&object, QStringLiteral("P"), QStringLiteral("Plugin/I")), nullptr);
		QCOMPARE(Property::find(&object, QStringLiteral("k"), QStringLiteral("G")), nullptr);
		QCOMPARE(Property::find(nullptr, QStringLiteral("K"), QStringLiteral("G")), nullptr);

		// reached also through an intermediate QObject
		auto* holder = new QObject(&object);
		const auto* nested = new Property(static_cast<Object*>(nullptr), QStringLiteral("N"), QString(), 0);
		const_cast<Property*>(nested)->setParent(holder);
		QCOMPARE(Property::find(&object, QStringLiteral("N"), QString()), nested);
	}

	void proxyDestruction()
	{
		Object object;
		const auto* own = new TypedProperty<int>(&object, QStringLiteral("O"), QStringLiteral("G"), 0);
		auto* proxy = new DemoPluginConfiguration(&object);
		QPointer<Property> uri(Property::find(&object, QStringLiteral("ServerUri"), QStringLiteral("Demo")));
		QPointer<Property> password(Property::find(&object, QStringLiteral("BindPassword"), QStringLiteral("Demo")));
		QVERIFY(uri);
		QVERIFY(password);

		delete proxy;
		QCOMPARE(uri->parent(), nullptr);
		QCOMPARE(Property::find(&object, QStringLiteral("ServerUri"), QStringLiteral("Demo")), nullptr);
		QVERIFY(uri);

		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(uri.isNull());
		QVERIFY(password.isNull());
		QCOMPARE(Property::find(&object, QStringLiteral("O"), QStringLiteral("G")), own);
	}

	void objectDestroyedBeforeProxy()
	{
		auto* object = new Object;
		Proxy proxy(object);
		QPointer<Property> property(new TypedProperty<int>(&proxy, QStringLiteral("K"), QStringLiteral("G"), 0));

		delete object;
		QVERIFY(property.isNull());
	}

	void enumerationReads_data()
	{
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<TalvoCore::ApplicationVersion>("expected");

		QTest::newRow("enumeration") << QVariant::fromValue(TalvoCore::ApplicationVersion::Version_4_11)
									 << TalvoCore::ApplicationVersion::Version_4_11;
		QTest::newRow("integer") << QVariant(11) << TalvoCore::ApplicationVersion::Version_4_11;
		QTest::newRow("long integer") << QVariant(qlonglong(11)) << TalvoCore::ApplicationVersion::Version_4_11;
		QTest::newRow("text") << QVariant(QStringLiteral("11")) << TalvoCore::ApplicationVersion::Version_4_11;
		QTest::newRow("negative text") << QVariant(QStringLiteral("-1")) << TalvoCore::ApplicationVersion::Unknown;
		QTest::newRow("missing") << QVariant() << TalvoCore::ApplicationVersion::Version_4_2;
	}

	void enumerationReads()
	{
		QFETCH(QVariant, stored);
		QFETCH(TalvoCore::ApplicationVersion, expected);

		Object object;
		if (stored.isValid())
		{
			object.setValue(QStringLiteral("V"), stored, QStringLiteral("Core"));
		}
		const TypedProperty<TalvoCore::ApplicationVersion> property(&object, QStringLiteral("V"), QStringLiteral("Core"),
																	TalvoCore::ApplicationVersion::Version_4_2);
		QCOMPARE(property.defaultValue().metaType(), QMetaType::fromType<TalvoCore::ApplicationVersion>());
		QCOMPARE(property.value(), expected);

		property.setValue(TalvoCore::ApplicationVersion::Version_4_5);
		QCOMPARE(object.value(QStringLiteral("V"), QStringLiteral("Core")).metaType(),
				 QMetaType::fromType<TalvoCore::ApplicationVersion>());
		QCOMPARE(property.value(), TalvoCore::ApplicationVersion::Version_4_5);
	}

	// How values read back from settings storage (texts) and JSON files (numbers, lists) convert.
	void loadedForms_data()
	{
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<QVariant>("expected");

		QTest::newRow("bool from text") << QVariant(QStringLiteral("true")) << QVariant(true);
		QTest::newRow("bool false from text") << QVariant(QStringLiteral("false")) << QVariant(false);
		QTest::newRow("int from text") << QVariant(QStringLiteral("11100")) << QVariant(11100);
		QTest::newRow("int from long integer") << QVariant(qlonglong(60)) << QVariant(60);
		QTest::newRow("int from non-number is zero, not the default") << QVariant(QStringLiteral("abc")) << QVariant(0);
		QTest::newRow("string list from text") << QVariant(QStringLiteral("x")) << QVariant(QStringList{QStringLiteral("x")});
		QTest::newRow("string list from variant list") << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})
													   << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
		QTest::newRow("string list from nothing") << QVariant() << QVariant(QStringList());
		QTest::newRow("uuid from text") << QVariant(QStringLiteral("{a18e545b-1321-4d4e-ac34-adc421c6e9c8}"))
										<< QVariant(QUuid(QStringLiteral("a18e545b-1321-4d4e-ac34-adc421c6e9c8")));
		QTest::newRow("uuid from non-uuid") << QVariant(QStringLiteral("nonsense")) << QVariant(QUuid());
		QTest::newRow("colour from text") << QVariant(QStringLiteral("#ff0000")) << QVariant(QColor(Qt::red));
		QTest::newRow("colour with alpha from text") << QVariant(QStringLiteral("#280a141e")) << QVariant(QColor(10, 20, 30, 40));
	}

	void loadedForms()
	{
		QFETCH(QVariant, stored);
		QFETCH(QVariant, expected);

		Object object;
		object.setValue(QStringLiteral("K"), stored, QStringLiteral("G"));

		QVariant result;
		switch (expected.userType())
		{
		case QMetaType::Bool: result = TypedProperty<bool>(&object, QStringLiteral("K"), QStringLiteral("G"), true).value(); break;
		case QMetaType::Int: result = TypedProperty<int>(&object, QStringLiteral("K"), QStringLiteral("G"), 5).value(); break;
		case QMetaType::QStringList:
			result = TypedProperty<QStringList>(&object, QStringLiteral("K"), QStringLiteral("G"), QStringList{QStringLiteral("d")}).value();
			break;
		case QMetaType::QUuid: result = TypedProperty<QUuid>(&object, QStringLiteral("K"), QStringLiteral("G"), QUuid::createUuid()).value(); break;
		case QMetaType::QColor: result = TypedProperty<QColor>(&object, QStringLiteral("K"), QStringLiteral("G"), QColor(Qt::blue)).value(); break;
		default: QFAIL("no property type for this row");
		}

		QCOMPARE(result, expected);
	}

	void withoutDefault()
	{
		Object object;
		const TypedProperty<QJsonObject> versions(&object, QStringLiteral("PluginVersions"), QStringLiteral("Core"), QVariant());
		const TypedProperty<QJsonArray> rules(&object, QStringLiteral("AccessControlRules"), QStringLiteral("AccessControl"), QVariant());

		QCOMPARE(versions.defaultValue().isValid(), false);
		QCOMPARE(versions.value(), QJsonObject());
		QCOMPARE(rules.value(), QJsonArray());

		rules.setValue(QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("r")}}});
		QCOMPARE(rules.value().size(), 1);
	}

	void flags()
	{
		Object object;
		const Property advanced(&object, QStringLiteral("A"), QString(), 0, Property::Flag::Advanced);
		const Property standard(&object, QStringLiteral("S"), QString(), 0);
		QCOMPARE(advanced.flags(), Property::Flags(Property::Flag::Advanced));
		QCOMPARE(standard.flags(), Property::Flags(Property::Flag::Standard));

		const auto flagsEnum = QMetaEnum::fromType<Property::Flags>();
		QVERIFY(flagsEnum.isFlag());
		QCOMPARE(flagsEnum.keyToValue("Standard"), 1);
		QCOMPARE(flagsEnum.keyToValue("Advanced"), 2);
		QCOMPARE(flagsEnum.keyToValue("Hidden"), 4);
		QCOMPARE(flagsEnum.keyToValue("Legacy"), 8);
		QCOMPARE(int(Property::Flags(Property::Flag::Hidden | Property::Flag::Legacy)), 12);
	}

	// An unbound property has nowhere to write: the program stops, naming the property.
	void unboundWriteStops()
	{
		QProcess process;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QString::fromLatin1(UnboundWriteVariable), QStringLiteral("1"));
		process.setProcessEnvironment(environment);
		process.start(QCoreApplication::applicationFilePath(), {});
		QVERIFY(process.waitForFinished(30000));

		QVERIFY(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0);
		QVERIFY2(process.readAllStandardError().contains("property Group/Key is bound to neither a configuration object nor a proxy"),
				 "fatal message missing");
	}

	void declarationHelpers()
	{
		DemoConfiguration configuration;
		QCOMPARE(configuration.findChildren<Property*>().size(), 10);

		QCOMPARE(configuration.applicationVersion(), TalvoCore::ApplicationVersion::Version_4_0);
		QCOMPARE(configuration.pluginVersions(), QJsonObject());
		QCOMPARE(configuration.serverPort(), 11100);
		QCOMPARE(configuration.isTrayIconHidden(), false);
		QCOMPARE(configuration.logFileDirectory(), QStringLiteral("%TEMP%"));
		QCOMPARE(configuration.disabledFeatures(), QStringList());
		QCOMPARE(configuration.doubleClickFeature(), QUuid(QStringLiteral("a18e545b-1321-4d4e-ac34-adc421c6e9c8")));
		QCOMPARE(configuration.backgroundColor(), QColor(Qt::white));
		QCOMPARE(configuration.accessControlRules(), QJsonArray());
		QCOMPARE(configuration.legacyPrimaryFlag(), true);
		QVERIFY(configuration.data().isEmpty());

		configuration.setServerPort(11101);
		configuration.setApplicationVersion(TalvoCore::ApplicationVersion::Version_4_9);
		QCOMPARE(configuration.value(QStringLiteral("TalvoServerPort"), QStringLiteral("Network")), QVariant(11101));
		QCOMPARE(configuration.applicationVersion(), TalvoCore::ApplicationVersion::Version_4_9);

		const auto& port = configuration.serverPortProperty();
		QCOMPARE(port.key(), QStringLiteral("TalvoServerPort"));
		QCOMPARE(port.parentKey(), QStringLiteral("Network"));
		QCOMPARE(port.defaultValue(), QVariant(11100));
		QCOMPARE(port.flags(), Property::Flags(Property::Flag::Advanced));
		QCOMPARE(configuration.pluginVersionsProperty().defaultValue().isValid(), false);
		QCOMPARE(configuration.legacyPrimaryFlagProperty().flags(), Property::Flags(Property::Flag::Legacy));
		QCOMPARE(Property::find(&configuration, QStringLiteral("HideTrayIcon"), QStringLiteral("Service")),
				 &configuration.isTrayIconHiddenProperty());

		DemoPluginConfiguration plugin(&configuration);
		plugin.setInstanceId(QStringLiteral("1"));
		plugin.setServerUri(QStringLiteral("ldap://server"));
		QCOMPARE(configuration.value(QStringLiteral("ServerUri"), QStringLiteral("Demo/1")), QVariant(QStringLiteral("ldap://server")));
		QCOMPARE(plugin.serverUri(), QStringLiteral("ldap://server"));
		QCOMPARE(plugin.serverUriProperty().lambdaContext(), &plugin);
	}

	void passwordStorageForm()
	{
		Object object;
		const TypedProperty<Password> property(&object, QStringLiteral("Password"), QStringLiteral("G"), Password());
		QCOMPARE(property.defaultValue(), QVariant(QString()));
		QCOMPARE(property.value().encrypted(), QString());

		property.setValue(Password::fromEncrypted(QStringLiteral("0a1b2c")));
		QCOMPARE(object.value(QStringLiteral("Password"), QStringLiteral("G")), QVariant(QStringLiteral("0a1b2c")));
		QCOMPARE(property.value().encrypted(), QStringLiteral("0a1b2c"));

		// the encrypted text is what reaches a store
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		Configuration::JsonStore store(Configuration::JsonStore::Scope::User, directory.filePath(QStringLiteral("p.json")));
		QVERIFY(store.flush(&object));
		const Object loaded(&store);
		QCOMPARE(TypedProperty<Password>(const_cast<Object*>(&loaded), QStringLiteral("Password"), QStringLiteral("G"), Password())
					 .value().encrypted(), QStringLiteral("0a1b2c"));

		const auto variant = QVariant::fromValue(Password::fromEncrypted(QStringLiteral("ff")));
		QCOMPARE(variant.value<Password>().encrypted(), QStringLiteral("ff"));
	}

	void passwordWithoutCore()
	{
		if (TalvoCore::instance())
		{
			QSKIP("a core object exists");
		}

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^no core object")));
		QCOMPARE(Password::fromPlainText(QByteArray("secret")).encrypted(), QString());

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^no core object")));
		QCOMPARE(Password::fromEncrypted(QStringLiteral("0a1b")).plainText().has_value(), false);
	}

	// Passwords need the core object, which passwordWithoutCore must not find: this runs again in a
	// child of this test with a sandboxed core object and its own configuration key.
	void passwordRoundTrip()
	{
		if (TalvoCore::instance() == nullptr)
		{
			runWithCore(QStringLiteral("passwordRoundTrip"));
			return;
		}
		QVERIFY(TalvoCore::cryptoCore() != nullptr);

		const CryptoCore::PlaintextPassword plainText(QByteArray("secret"));
		const auto first = Password::fromPlainText(plainText);
		const auto second = Password::fromPlainText(plainText);
		QVERIFY(first.encrypted().isEmpty() == false);
		QVERIFY(first.encrypted() != second.encrypted());
		QCOMPARE(first.plainText()->toByteArray(), QByteArray("secret"));
		QCOMPARE(second.plainText()->toByteArray(), QByteArray("secret"));

		// what is stored is the plain text encrypted with the configured key
		Crypto::SecureArray decrypted;
		QVERIFY(Crypto::PrivateKey::fromPEMFile(TalvoCore::config().defaultKeyFile())
					.decrypt(QByteArray::fromHex(first.encrypted().toLatin1()), &decrypted));
		QCOMPARE(decrypted.toByteArray(), QByteArray("secret"));
	}

	// A stored text that does not decrypt must not pass for an empty password.
	void passwordDecryption_data()
	{
		QTest::addColumn<QString>("damage");
		QTest::addColumn<bool>("decrypts");

		QTest::newRow("intact") << QString() << true;
		QTest::newRow("one digit changed") << QStringLiteral("digit") << false;
		QTest::newRow("cut short") << QStringLiteral("short") << false;
		QTest::newRow("not hexadecimal") << QStringLiteral("text") << false;
	}

	void passwordDecryption()
	{
		QFETCH(QString, damage);
		QFETCH(bool, decrypts);

		if (TalvoCore::instance() == nullptr)
		{
			runWithCore(QStringLiteral("passwordDecryption:%1").arg(QString::fromLatin1(QTest::currentDataTag())));
			return;
		}
		QVERIFY(TalvoCore::cryptoCore() != nullptr);

		// an empty password is the case a failure used to look like
		auto encrypted = Password::fromPlainText(CryptoCore::PlaintextPassword()).encrypted();
		QVERIFY(encrypted.isEmpty() == false);
		if (damage == QLatin1String("digit"))
		{
			encrypted[100] = encrypted[100] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
		}
		else if (damage == QLatin1String("short"))
		{
			encrypted.chop(2);
		}
		else if (damage == QLatin1String("text"))
		{
			encrypted = QStringLiteral("no cipher text");
		}

		if (decrypts == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, "failed to decrypt password!");
		}
		const auto plainText = Password::fromEncrypted(encrypted).plainText();
		QCOMPARE(plainText.has_value(), decrypts);
		if (decrypts)
		{
			QVERIFY(plainText->isEmpty());
		}
	}

	void proxyStore()
	{
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const auto path = directory.filePath(QStringLiteral("plugin.json"));

		Configuration::JsonStore store(Configuration::JsonStore::Scope::User, path);
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not open")));
		Object object(&store);
		Proxy proxy(&object);
		proxy.setValue(QStringLiteral("K"), 1, QStringLiteral("Plugin"));
		QVERIFY(proxy.flushStore());

		Object other;
		Proxy otherProxy(&other);
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no configuration store")));
		QCOMPARE(otherProxy.reloadFromStore(), false);
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no configuration store")));
		QCOMPARE(otherProxy.flushStore(), false);

		// a reload adds to what is there
		object.setValue(QStringLiteral("K"), 2, QStringLiteral("Plugin"));
		object.setValue(QStringLiteral("Mine"), 3, QStringLiteral("Plugin"));
		QVERIFY(proxy.reloadFromStore());
		QCOMPARE(proxy.value(QStringLiteral("K"), QStringLiteral("Plugin")).toInt(), 1);
		QCOMPARE(proxy.value(QStringLiteral("Mine"), QStringLiteral("Plugin")).toInt(), 3);

		// a failed save says so
		QFile::remove(path);
		QVERIFY(QDir().mkpath(path));
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^could not write to configuration file")));
		QCOMPARE(proxy.flushStore(), false);
	}

};


int main(int argc, char* argv[])
{
	if (qEnvironmentVariableIsSet(WithCoreVariable))
	{
		return runSandboxedTest<tst_ConfigurationProperty>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Quiet,
														   prepareSandboxedConfigurationKey);
	}

	QCoreApplication application(argc, argv);

	if (qEnvironmentVariableIsSet(UnboundWriteVariable))
	{
		const rlimit noCoreDump{0, 0};
		setrlimit(RLIMIT_CORE, &noCoreDump);
		const Property property(static_cast<Object*>(nullptr), QStringLiteral("Key"), QStringLiteral("Group"), 0);
		property.setVariantValue(1);
		return 0;
	}

	tst_ConfigurationProperty test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ConfigurationProperty.moc"
