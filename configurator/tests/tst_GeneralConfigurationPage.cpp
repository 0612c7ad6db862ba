// The general page: its language list from the catalogue files beside the program, the authentication
// test, the user groups backend check and the clearing of log files. It runs in a mount namespace of its
// own with a private /tmp, as clearing log files also empties the machine's temporary folder.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <climits>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FakeSystemctl.h"
#include "Filesystem.h"
#include "GeneralConfigurationPage.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"
#include "crypto/Crypto.h"

namespace {

const auto LocalDirectoryUid = QStringLiteral("{14bacaaa-ebe5-449c-b881-5b382f952571}");
const auto LdapUid = QStringLiteral("{6f0a491e-c1c6-4338-8244-f823b0bf8670}");
const auto OsUserGroupsUid = QStringLiteral("{2917cdeb-ac13-4099-8715-20368254a367}");

// whether /tmp is this test's own
bool s_privateTemporaryFolder = false;

template<class T>
T* child(const QObject* parent, const char* name)
{
	return parent->findChild<T*>(QString::fromLatin1(name));
}

bool makeFile(const QString& path)
{
	QFile file(path);
	return file.open(QFile::WriteOnly) && file.write("log\n") == 4;
}

// A build inside /tmp stays in sight: the new /tmp is made beside this program, the folder of /tmp that
// holds the build is bound into it, and then it is moved over /tmp.
bool makePrivateTemporaryFolder()
{
	char program[PATH_MAX] = {};
	const auto length = ::readlink("/proc/self/exe", program, sizeof(program) - 1);
	const std::string programPath(program, length > 0 ? size_t(length) : 0);
	const std::string prefix("/tmp/");
	const auto buildEntry = programPath.compare(0, prefix.size(), prefix) == 0
								? programPath.substr(prefix.size(), programPath.find('/', prefix.size()) - prefix.size())
								: std::string();
	const auto staging = programPath.substr(0, programPath.rfind('/') + 1) + "private-tmp";

	if (programPath.empty() || (::mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) ||
		::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
		::mount("tmpfs", staging.c_str(), "tmpfs", 0, "mode=1777") != 0)
	{
		return false;
	}
	if (buildEntry.empty() == false)
	{
		const auto source = prefix + buildEntry;
		const auto target = staging + "/" + buildEntry;
		if (::mkdir(target.c_str(), 0700) != 0 ||
			::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
		{
			return false;
		}
	}
	return ::mount(staging.c_str(), "/tmp", nullptr, MS_MOVE, nullptr) == 0;
}

}


class tst_GeneralConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_systemctl.reset();
		m_systemctl = std::make_unique<FakeSystemctl>();
		m_systemctl->setExitCode(QStringLiteral("is-active"), 3);
	}

	void cleanup()
	{
		m_systemctl.reset();
	}

	// talvo_de.qm, talvo_pt_BR.qm and talvo.qm lie beside this test
	void languages()
	{
		GeneralConfigurationPage page;
		auto* languages = child<QComboBox>(&page, "uiLanguage");
		QStringList items;
		for (int index = 0; index < languages->count(); ++index)
		{
			items.append(languages->itemText(index));
		}
		QCOMPARE(items, (QStringList{QStringLiteral("Use system language setting"), QStringLiteral("English - American English (en_US)"),
									 QStringLiteral("German - Deutsch (de_DE)"),
									 QStringLiteral("Portuguese - português (pt_BR)")}));

		page.bindWidgetsToProperties();
		languages->setCurrentIndex(2);
		QCOMPARE(TalvoCore::config().uiLanguage(), QStringLiteral("German - Deutsch (de_DE)"));

		// a stored text that matches no item leaves the selection alone
		TalvoCore::config().setUiLanguage(QStringLiteral("Klingon"));
		page.initWidgetsFromProperties();
		QCOMPARE(languages->currentIndex(), 2);
	}

	void keyFileAuthenticationTest_data()
	{
		QTest::addColumn<bool>("withKey");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("text");
		QTest::addColumn<QMessageBox::Icon>("icon");

		QTest::newRow("without keys") << false << QStringLiteral("Authentication test")
									  << QStringLiteral("Authentication keys are not set up properly on this computer.") << QMessageBox::Critical;
		QTest::newRow("with a key") << true << QStringLiteral("Authentication test")
									<< QStringLiteral("Authentication is set up properly on this computer.") << QMessageBox::Information;
	}

	void keyFileAuthenticationTest()
	{
		QFETCH(bool, withKey);
		QFETCH(QString, title);
		QFETCH(QString, text);
		QFETCH(QMessageBox::Icon, icon);

		QTemporaryDir keys;
		auto& config = TalvoCore::config();
		config.setPrivateKeyBaseDir(keys.path());
		if (withKey)
		{
			const auto keyFile = TalvoCore::filesystem().privateKeyPath(QStringLiteral("teacher"));
			QVERIFY(QDir().mkpath(QFileInfo(keyFile).absolutePath()));
			QVERIFY(Crypto::PrivateKey::generate(2048).toPEMFile(keyFile));
		}

		GeneralConfigurationPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();
		// the test follows the selection, saved or not
		child<QComboBox>(&page, "authenticationMethod")->setCurrentIndex(1);

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		child<QPushButton>(&page, "testAuthenticationButton")->click();

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes[0].title, title);
		QCOMPARE(boxes[0].text, text);
		QCOMPARE(boxes[0].icon, icon);
		config.setAuthenticationMethod(TalvoCore::AuthenticationMethod::LogonAuthentication);
	}

	// Nobody could answer the sign-in dialog here: the test fails and says nothing.
	void logonAuthenticationTestWithoutDisplay()
	{
		GeneralConfigurationPage page;
		ModalDialogAnswerer answerer;
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot ask for log-on credentials")));
		child<QPushButton>(&page, "testAuthenticationButton")->click();
		QCOMPARE(answerer.takeMessageBoxes().size(), 0);
	}

	void userGroupsBackend()
	{
		GeneralConfigurationPage page;
		auto* backends = child<QComboBox>(&page, "userGroupsBackend");
		auto* domainGroups = child<QCheckBox>(&page, "useDomainUserGroups");
		const auto system = backends->findData(QUuid(OsUserGroupsUid));
		QVERIFY(system >= 0);

		// only the operating system's backend is flagged as the default one
		for (const auto index : {system, backends->count() - 1, 0, system})
		{
			backends->setCurrentIndex(index);
			QCOMPARE(domainGroups->isEnabled(), index == system);
		}
	}

	// A fresh configuration names no plugin: the combo boxes list every backend and show the one in use,
	// the default, without writing it; a configured one is shown as it is.
	void backendChoices_data()
	{
		QTest::addColumn<QString>("storedDirectory");
		QTest::addColumn<QString>("storedBackend");
		QTest::addColumn<QString>("shownDirectory");
		QTest::addColumn<QString>("shownBackend");
		QTest::addColumn<bool>("domainGroups");

		const QString none;
		const auto unknown = QStringLiteral("{0f4c1d2e-3b5a-4c69-8d7e-9f0a1b2c3d4e}");

		QTest::newRow("fresh configuration") << none << none << LocalDirectoryUid << OsUserGroupsUid << true;
		QTest::newRow("configured defaults") << LocalDirectoryUid << OsUserGroupsUid << LocalDirectoryUid << OsUserGroupsUid << true;
		QTest::newRow("configured ldap") << LdapUid << LdapUid << LdapUid << LdapUid << false;
		QTest::newRow("plugins not installed") << unknown << unknown << LocalDirectoryUid << OsUserGroupsUid << true;
	}

	void backendChoices()
	{
		QFETCH(QString, storedDirectory);
		QFETCH(QString, storedBackend);
		QFETCH(QString, shownDirectory);
		QFETCH(QString, shownBackend);
		QFETCH(bool, domainGroups);

		auto& config = TalvoCore::config();
		config.setNetworkObjectDirectoryPlugin(QUuid(storedDirectory));
		config.setUserGroupsBackend(QUuid(storedBackend));

		GeneralConfigurationPage page;
		page.bindWidgetsToProperties();
		page.initWidgetsFromProperties();
		auto* directories = child<QComboBox>(&page, "networkObjectDirectoryPlugin");
		auto* backends = child<QComboBox>(&page, "userGroupsBackend");

		const auto items = [](const QComboBox* comboBox) {
			QStringList result;
			for (int index = 0; index < comboBox->count(); ++index)
			{
				result.append(comboBox->itemText(index) + QLatin1Char('|') + comboBox->itemData(index).toUuid().toString());
			}
			return result;
		};
		QCOMPARE(items(directories), (QStringList{QStringLiteral("Builtin (computers and locations in local configuration)|") + LocalDirectoryUid,
												  QStringLiteral("LDAP/AD (load computers and locations from LDAP/AD)|") + LdapUid}));
		QCOMPARE(items(backends), (QStringList{QStringLiteral("Default (OS user groups)|") + OsUserGroupsUid,
											   QStringLiteral("LDAP/AD (load users and groups from LDAP/AD)|") + LdapUid}));

		QCOMPARE(directories->currentData().toUuid().toString(), shownDirectory);
		QCOMPARE(backends->currentData().toUuid().toString(), shownBackend);
		QCOMPARE(child<QCheckBox>(&page, "useDomainUserGroups")->isEnabled(), domainGroups);
		QCOMPARE(config.networkObjectDirectoryPlugin(), QUuid(storedDirectory));
		QCOMPARE(config.userGroupsBackend(), QUuid(storedBackend));

		// picking another one writes it
		const auto other = directories->currentIndex() == 0 ? 1 : 0;
		directories->setCurrentIndex(other);
		QCOMPARE(config.networkObjectDirectoryPlugin(), directories->itemData(other).toUuid());
		config.setNetworkObjectDirectoryPlugin({});
		config.setUserGroupsBackend({});
	}

	void clearLogFiles_data()
	{
		QTest::addColumn<bool>("running");
		QTest::addColumn<QMessageBox::StandardButton>("answer");
		QTest::addColumn<bool>("removed");
		QTest::addColumn<QStringList>("controlCalls");

		QTest::newRow("service stopped") << false << QMessageBox::NoButton << true << QStringList{};
		QTest::newRow("service running, continue") << true << QMessageBox::Yes << true
												   << QStringList{QStringLiteral("stop -- talvo"), QStringLiteral("start -- talvo")};
		QTest::newRow("service running, cancel") << true << QMessageBox::No << false << QStringList{};
	}

	void clearLogFiles()
	{
		QFETCH(bool, running);
		QFETCH(QMessageBox::StandardButton, answer);
		QFETCH(bool, removed);
		QFETCH(QStringList, controlCalls);

		if (s_privateTemporaryFolder == false)
		{
			QSKIP("needs a private /tmp (root, mount namespaces)");
		}

		m_systemctl->setExitCode(QStringLiteral("is-active"), running ? 0 : 3);

		QTemporaryDir logs;
		TalvoCore::config().setLogFileDirectory(logs.path());
		const QStringList kept{QStringLiteral("other.log"), QStringLiteral("Lumeno Server.txt"), QStringLiteral("lumeno.log")};
		const QStringList cleared{QStringLiteral("Lumeno Server.log"), QStringLiteral("Lumeno Master-2.log")};
		for (const auto& name : kept + cleared)
		{
			QVERIFY(makeFile(logs.filePath(name)));
			QVERIFY(makeFile(QStringLiteral("/tmp/") + name));
		}
		QVERIFY(makeFile(QStringLiteral("/tmp/Lumeno Configurator.log")));

		GeneralConfigurationPage page;
		ModalDialogAnswerer answerer;
		if (answer != QMessageBox::NoButton)
		{
			answerer.answerMessageBox(answer);
		}
		answerer.answerMessageBox(QMessageBox::Ok);
		child<QPushButton>(&page, "clearLogFiles")->click();

		QStringList boxes;
		const auto shown = answerer.takeMessageBoxes();
		for (const auto& box : shown)
		{
			boxes.append(box.title + QLatin1Char('|') + box.text);
		}
		QStringList expectedBoxes;
		if (running)
		{
			expectedBoxes.append(QStringLiteral("Lumeno service|The Lumeno service needs to be stopped temporarily in order to remove the log files. Continue?"));
		}
		if (removed)
		{
			expectedBoxes.append(QStringLiteral("Log files cleared|All log files were cleared successfully."));
		}
		QCOMPARE(boxes, expectedBoxes);

		QStringList calls;
		for (const auto& call : m_systemctl->calls())
		{
			if (call.startsWith(QLatin1String("st")))
			{
				calls.append(call);
			}
		}
		QCOMPARE(calls, controlCalls);

		auto expectedLogs = kept;
		auto expectedTemporary = kept + QStringList{QStringLiteral("Lumeno Configurator.log")};
		if (removed == false)
		{
			expectedLogs += cleared;
			expectedTemporary += cleared;
		}
		for (auto* list : {&expectedLogs, &expectedTemporary})
		{
			list->sort();
		}
		QCOMPARE(QDir(logs.path()).entryList(QDir::Files, QDir::Name), expectedLogs);
		QCOMPARE(QDir(QStringLiteral("/tmp")).entryList(kept + cleared + QStringList{QStringLiteral("Lumeno Configurator.log")},
														QDir::Files, QDir::Name), expectedTemporary);
		for (const auto& name : kept + cleared + QStringList{QStringLiteral("Lumeno Configurator.log")})
		{
			QFile::remove(QStringLiteral("/tmp/") + name);
		}
	}

private:
	std::unique_ptr<FakeSystemctl> m_systemctl;

};


int main(int argc, char* argv[])
{
	s_privateTemporaryFolder = makePrivateTemporaryFolder();
	return runSandboxedTest<tst_GeneralConfigurationPage, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_GeneralConfigurationPage.moc"
