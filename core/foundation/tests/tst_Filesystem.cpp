// Path placeholders, directory creation and the key and program paths, inside a whole core object.
#include <QCoreApplication>
#include <QDir>
#include <QHostInfo>
#include <QTest>

#include "Filesystem.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "SandboxedTestMain.h"

class tst_Filesystem : public QObject
{
	Q_OBJECT
public:
	explicit tst_Filesystem(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void expandPath_data()
	{
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("expanded");

		const auto home = QDir::homePath();
		const auto temp = QDir::tempPath();
		auto& files = TalvoCore::platform().filesystem();

		QTest::newRow("%HOME%") << "%HOME%/file" << home + QStringLiteral("/file");
		QTest::newRow("$HOME") << "$HOME/file" << home + QStringLiteral("/file");
		QTest::newRow("$HOME glued to letters") << "$HOMEdir" << home + QStringLiteral("dir");
		QTest::newRow("$TMP at the start of a word") << "$TMPfiles" << temp + QStringLiteral("files");
		QTest::newRow("lower case stays") << "%home%/x" << "%home%/x";
		QTest::newRow("unknown placeholder stays") << "%NOPE%/x" << "%NOPE%/x";
		QTest::newRow("host name") << "%HOSTNAME%" << QHostInfo::localHostName();
		QTest::newRow("application data") << "%APPDATA%/Config" << files.userDataPath() + QStringLiteral("/Config");
		QTest::newRow("machine data") << "%GLOBALAPPDATA%/keys" << files.machineDataPath() + QStringLiteral("/keys");
		QTest::newRow("placeholder inserting a placeholder") << "%HOSTNAME%%TEMP%"
															 << QHostInfo::localHostName() + temp;
		QTest::newRow("empty") << "" << "";
		QTest::newRow("short path") << "a/b" << "a/b";
		QTest::newRow("network path keeps two leading separators") << "//server//share///x" << "//server/share//x";
	}

	void expandPath()
	{
		QFETCH(QString, path);
		QFETCH(QString, expanded);

		QCOMPARE(TalvoCore::filesystem().expandPath(path), expanded);
	}

	void shrinkPath_data()
	{
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("shrunk");

		const auto home = QDir::homePath();
		QTest::newRow("home") << home + QStringLiteral("/file") << "%HOME%/file";
		QTest::newRow("temporary directory first") << QDir::tempPath() + QStringLiteral("/x") << "%TEMP%/x";
		QTest::newRow("other path unchanged") << "/srv//data" << "/srv/data";
		QTest::newRow("case differs") << home.toUpper() + QStringLiteral("/x") << home.toUpper() + QStringLiteral("/x");
		QTest::newRow("every occurrence") << home + QStringLiteral("/a") + home << "%HOME%/a%HOME%";
	}

	void shrinkPath()
	{
		QFETCH(QString, path);
		QFETCH(QString, shrunk);

		QCOMPARE(TalvoCore::filesystem().shrinkPath(path), shrunk);
	}

	void temporaryDirectoryInsideHome()
	{
		// TMPDIR below HOME: the temporary directory wins over the home directory
		const auto savedTmp = qgetenv("TMPDIR");
		const auto nested = QDir::homePath() + QStringLiteral("/tmp");
		QDir().mkpath(nested);
		qputenv("TMPDIR", nested.toUtf8());
		const auto shrunk = TalvoCore::filesystem().shrinkPath(nested + QStringLiteral("/x"));
		qputenv("TMPDIR", savedTmp);
		QCOMPARE(shrunk, QStringLiteral("%TEMP%/x"));
	}

	void ensurePathExists()
	{
		const auto& fs = TalvoCore::filesystem();
		QVERIFY(fs.ensurePathExists(QString()));

		const auto base = m_environment->path() + QStringLiteral("/created");
		QVERIFY(fs.ensurePathExists(base + QStringLiteral("/a/b/c")));
		QVERIFY(QDir(base + QStringLiteral("/a/b/c")).exists());
		QVERIFY(fs.ensurePathExists(base + QStringLiteral("/a/b/c")));

		QVERIFY(fs.ensurePathExists(QStringLiteral("%HOME%/deep/er")));
		QVERIFY(QDir(QDir::homePath() + QStringLiteral("/deep/er")).exists());
	}

	void keyPaths_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("valid");

		QTest::newRow("plain") << "teacher" << true;
		QTest::newRow("hyphen and digits") << "room-101_a" << true;
		QTest::newRow("parent directory") << ".." << false;
		QTest::newRow("path") << "../../etc" << false;
		QTest::newRow("empty") << "" << false;
	}

	void keyPaths()
	{
		QFETCH(QString, name);
		QFETCH(bool, valid);

		auto& config = TalvoCore::config();
		config.setPrivateKeyBaseDir(QStringLiteral("%GLOBALAPPDATA%/keys/private"));
		config.setPublicKeyBaseDir(QStringLiteral("/srv/keys/public"));
		const auto& fs = TalvoCore::filesystem();

		if (valid == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^invalid authentication key name")));
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^invalid authentication key name")));
		}
		const auto privatePath = fs.privateKeyPath(name);
		const auto publicPath = fs.publicKeyPath(name);
		if (valid)
		{
			QCOMPARE(privatePath, TalvoCore::platform().filesystem().machineDataPath() +
									  QStringLiteral("/keys/private/%1/key").arg(name));
			QCOMPARE(publicPath, QStringLiteral("/srv/keys/public/%1/key").arg(name));
		}
		else
		{
			QVERIFY(privatePath.isEmpty());
			QVERIFY(publicPath.isEmpty());
		}
	}

	void programPaths()
	{
		const auto& fs = TalvoCore::filesystem();
		QCOMPARE(fs.serverFilePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/talvo-server"));
		QCOMPARE(fs.workerFilePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/talvo-worker"));
	}

private:
	ConfigurationTestEnvironment* m_environment;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_Filesystem>(argc, argv);
}

#include "tst_Filesystem.moc"
