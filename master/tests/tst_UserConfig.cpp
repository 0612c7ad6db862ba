// The per-user settings file: defaults, the administrator's template merged on every start, and a
// damaged file kept aside instead of being overwritten.
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserConfig.h"

namespace {

const auto StoreName = QStringLiteral("TalvoMaster");

bool writeFile(const QString& path, const QByteArray& content)
{
	QFile file(path);
	return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
	QFile file(path);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject readJson(const QString& path)
{
	return QJsonDocument::fromJson(readFile(path)).object();
}

// one run of the console: read the file, let the run change it, write it at exit
void run(const std::function<void(UserConfig&)>& during = {})
{
	UserConfig config(StoreName);
	if (during)
	{
		during(config);
	}
	QVERIFY(config.store()->flush(&config));
}

}

class tst_UserConfig : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_directory = std::make_unique<QTemporaryDir>();
		QVERIFY(m_directory->isValid());
		QVERIFY(QDir().mkpath(templatesPath()));
		TalvoCore::config().setUserConfigurationDirectory(m_directory->path() + QStringLiteral("/user"));
		TalvoCore::config().setConfigurationTemplatesDirectory(templatesPath());
	}

	void defaults()
	{
		UserConfig config(StoreName);
		QCOMPARE(config.monitoringScreenSize(), 150);
		QCOMPARE(config.slideshowDuration(), 3000);
		QCOMPARE(config.spotlightRealtime(), true);
		QCOMPARE(config.noToolTips(), false);
		QCOMPARE(config.useCustomComputerPositions(), false);
		QCOMPARE(config.checkedNetworkObjects(), QJsonArray());
		QCOMPARE(config.splitterStates(), QJsonObject());
		QCOMPARE(config.windowState(), QString());
	}

	void writtenForm()
	{
		run([](UserConfig& config) {
			config.setMonitoringScreenSize(200);
			config.setCheckedNetworkObjects(QJsonArray{QStringLiteral("{00000000-0000-0000-0000-0000000000c1}")});
		});

		const auto ui = readJson(userFile())[QStringLiteral("UI")].toObject();
		QCOMPARE(ui[QStringLiteral("MonitoringScreenSize")].toInt(), 200);
		QCOMPARE(ui[QStringLiteral("CheckedNetworkObjects")].toObject()[QStringLiteral("JsonStoreArray")].toArray(),
				 QJsonArray{QStringLiteral("{00000000-0000-0000-0000-0000000000c1}")});
		QVERIFY(ui.contains(QStringLiteral("NoToolTips")) == false);

		UserConfig config(StoreName);
		QCOMPARE(config.monitoringScreenSize(), 200);
	}

	// what the template sets comes back on every start, whatever the user chose
	void templateWins()
	{
		QVERIFY(writeFile(templateFile(), R"({"UI":{"NoToolTips":true}})"));
		run([](UserConfig& config) {
			QCOMPARE(config.noToolTips(), true);
			config.setNoToolTips(false);
			config.setSlideshowDuration(5000);
		});
		QCOMPARE(readJson(userFile())[QStringLiteral("UI")].toObject()[QStringLiteral("NoToolTips")].toBool(), false);

		run([](UserConfig& config) {
			QCOMPARE(config.noToolTips(), true);
			QCOMPARE(config.slideshowDuration(), 5000);
		});
		QCOMPARE(readJson(userFile())[QStringLiteral("UI")].toObject()[QStringLiteral("NoToolTips")].toBool(), true);
		QCOMPARE(readFile(templateFile()), QByteArray(R"({"UI":{"NoToolTips":true}})"));
	}

	void undeclaredTemplateKeys()
	{
		QVERIFY(writeFile(templateFile(), R"({"UI":{"Undeclared":5},"SomePlugin":{"Key":"value"}})"));
		run();

		const auto saved = readJson(userFile());
		QCOMPARE(saved[QStringLiteral("UI")].toObject()[QStringLiteral("Undeclared")].toInt(), 5);
		QCOMPARE(saved[QStringLiteral("SomePlugin")].toObject()[QStringLiteral("Key")].toString(), QStringLiteral("value"));
	}

	void damagedTemplateIgnored()
	{
		QVERIFY(writeFile(userFile(), R"({"UI":{"MonitoringScreenSize":300}})"));
		QVERIFY(writeFile(templateFile(), R"({"UI":{"NoToolTips":tr)"));

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("could not parse configuration file .*templates")));
		UserConfig config(StoreName);
		QCOMPARE(config.noToolTips(), false);
		QCOMPARE(config.monitoringScreenSize(), 300);
	}

	void damagedUserFileKept()
	{
		const QByteArray damaged(R"({"UI":{"MonitoringScreenSize":300,)");
		QVERIFY(writeFile(userFile(), damaged));

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("could not parse configuration file")));
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept unreadable settings file .*\\.damaged")));
		run([](UserConfig& config) { QCOMPARE(config.monitoringScreenSize(), 150); });

		QCOMPARE(readFile(userFile() + QStringLiteral(".damaged")), damaged);
		// the exit wrote a readable file again
		QJsonParseError error{};
		QJsonDocument::fromJson(readFile(userFile()), &error);
		QCOMPARE(error.error, QJsonParseError::NoError);

		// a readable file leaves the kept copy alone
		run();
		QCOMPARE(readFile(userFile() + QStringLiteral(".damaged")), damaged);
	}

private:
	QString templatesPath() const
	{
		return m_directory->path() + QStringLiteral("/templates");
	}

	QString templateFile() const
	{
		return templatesPath() + QStringLiteral("/TalvoMaster.json");
	}

	QString userFile() const
	{
		QDir().mkpath(m_directory->path() + QStringLiteral("/user"));
		return m_directory->path() + QStringLiteral("/user/TalvoMaster.json");
	}

	std::unique_ptr<QTemporaryDir> m_directory;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_UserConfig>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_UserConfig.moc"
