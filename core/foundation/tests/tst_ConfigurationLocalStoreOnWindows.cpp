// The local store on Windows is the registry: HKEY_LOCAL_MACHINE (system) or HKEY_CURRENT_USER (user)
// \Software\Quessa Ixo\Lumeno. A flushed store reads back in another process (reg.exe) and in a new store,
// and a flush replaces what was there.
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <memory>

#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"
#include "ConfigurationTestMain.h"

using Configuration::LocalStore;
using Configuration::Object;
using Configuration::Store;

namespace {

constexpr int RegTimeout = 60000;
const QString ProductKey = QStringLiteral("Software\\Quessa Ixo\\Lumeno");

struct RegQuery
{
	int exitCode{-1};
	QString output;
};

RegQuery regQuery(const QStringList& arguments)
{
	QProcess reg;
	reg.start(QStringLiteral("reg"), QStringList{QStringLiteral("query")} + arguments);
	if (reg.waitForFinished(RegTimeout) == false)
	{
		return {};
	}
	return {reg.exitStatus() == QProcess::NormalExit ? reg.exitCode() : -1, QString::fromLocal8Bit(reg.readAll())};
}

}


class tst_ConfigurationLocalStoreOnWindows : public QObject
{
	Q_OBJECT
public:
	explicit tst_ConfigurationLocalStoreOnWindows(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void init()
	{
		// a failed write or read logs: none may happen here
		QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
	}

	// before any test writes: the user scope falls back to the system's values
	void missingStoreLoadsEmpty()
	{
		LocalStore store(Store::Scope::User);
		Object object;
		QVERIFY(store.load(&object));
		QVERIFY(object.data().isEmpty());
		QCOMPARE(store.status(), Store::Status::NoError);
		QVERIFY(store.unreadableFile().isEmpty());
	}

	void flushedStoreReadsBack_data()
	{
		QTest::addColumn<Store::Scope>("scope");

		QTest::newRow("system") << Store::Scope::System;
		QTest::newRow("user") << Store::Scope::User;
	}

	void flushedStoreReadsBack()
	{
		QFETCH(Store::Scope, scope);

		Object object;
		object.setValue(QStringLiteral("TalvoServerPort"), 11100, QStringLiteral("Network"));
		object.setValue(QStringLiteral("LogFileDirectory"), QStringLiteral("%TEMP%\\Talvo Logs"), QStringLiteral("Logging"));
		object.setValue(QStringLiteral("Names"), QStringLiteral("Grüße € 日本"), QStringLiteral("Core"));
		object.setValue(QStringLiteral("Computers"), QJsonArray{QStringLiteral("PC-01"), 2}, QStringLiteral("Directory/Room"));

		LocalStore store(scope);
		QVERIFY(store.settingsFiles().isEmpty());
		QVERIFY(store.flush(&object));
		QCOMPARE(store.status(), Store::Status::NoError);

		const auto system = scope == Store::Scope::System;
		const auto& registry = m_environment->registry();
		const auto key = system ? registry.realLocalMachinePath(ProductKey) : registry.realCurrentUserPath(ProductKey);
		const auto otherKey = system ? registry.realCurrentUserPath(ProductKey) : registry.realLocalMachinePath(ProductKey);

		const auto port = regQuery({key + QStringLiteral("\\Network"), QStringLiteral("/v"), QStringLiteral("TalvoServerPort")});
		QCOMPARE(port.exitCode, 0);
		QVERIFY2(port.output.contains(QRegularExpression(QStringLiteral("TalvoServerPort\\s+REG_DWORD\\s+0x2b5c"))),
				 qPrintable(port.output));

		const auto directory = regQuery({key + QStringLiteral("\\Logging"), QStringLiteral("/v"), QStringLiteral("LogFileDirectory")});
		QCOMPARE(directory.exitCode, 0);
		QVERIFY2(directory.output.contains(QStringLiteral("%TEMP%\\Talvo Logs")), qPrintable(directory.output));

		// arrays and objects are kept as text, in the same form as in settings files
		const auto computers = regQuery({key + QStringLiteral("\\Directory\\Room"), QStringLiteral("/v"), QStringLiteral("Computers")});
		QCOMPARE(computers.exitCode, 0);
		QVERIFY2(computers.output.contains(Configuration::serializeJsonValue(QJsonArray{QStringLiteral("PC-01"), 2})),
				 qPrintable(computers.output));

		// the settings library makes the other scope's key when it opens it, but writes nothing there
		QVERIFY(regQuery({otherKey + QStringLiteral("\\Network")}).exitCode != 0);

		LocalStore reader(scope);
		Object loaded;
		QVERIFY(reader.load(&loaded));
		QCOMPARE(loaded.value(QStringLiteral("TalvoServerPort"), QStringLiteral("Network")).toInt(), 11100);
		QCOMPARE(loaded.value(QStringLiteral("Names"), QStringLiteral("Core")).toString(), QStringLiteral("Grüße € 日本"));
		QCOMPARE(loaded.value(QStringLiteral("Computers"), QStringLiteral("Directory/Room")),
				 QVariant(QJsonArray{QStringLiteral("PC-01"), 2}));

		QVERIFY(store.clear());
		QVERIFY(regQuery({key + QStringLiteral("\\Network")}).exitCode != 0);
	}

	void flushReplacesAndLoadAdds()
	{
		LocalStore store(Store::Scope::System);
		const auto key = m_environment->registry().realLocalMachinePath(ProductKey);

		Object first;
		first.setValue(QStringLiteral("old"), 1, QStringLiteral("G"));
		first.setValue(QStringLiteral("kept"), 1, {});
		QVERIFY(store.flush(&first));

		Object second;
		second.setValue(QStringLiteral("new"), 2, QStringLiteral("G"));
		second.setValue(QStringLiteral("kept"), 2, {});
		QVERIFY(store.flush(&second));

		QVERIFY(regQuery({key + QStringLiteral("\\G"), QStringLiteral("/v"), QStringLiteral("old")}).exitCode != 0);
		QCOMPARE(regQuery({key + QStringLiteral("\\G"), QStringLiteral("/v"), QStringLiteral("new")}).exitCode, 0);

		Object target;
		target.setValue(QStringLiteral("mine"), 3, {});
		QVERIFY(store.load(&target));
		QCOMPARE(target.value(QStringLiteral("mine"), {}), QVariant(3));
		QCOMPARE(target.value(QStringLiteral("new"), QStringLiteral("G")).toInt(), 2);
		QCOMPARE(target.value(QStringLiteral("kept"), {}).toInt(), 2);
		QCOMPARE(target.hasValue(QStringLiteral("old"), QStringLiteral("G")), false);
	}

private:
	ConfigurationTestEnvironment* m_environment;

};


int main(int argc, char* argv[])
{
	return runWithConfigurationTestEnvironment<tst_ConfigurationLocalStoreOnWindows>(argc, argv);
}

#include "tst_ConfigurationLocalStoreOnWindows.moc"
