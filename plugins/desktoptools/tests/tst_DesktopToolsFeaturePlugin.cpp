// The desktop tools plugin in process: the sub-features of the predefined entries, the dialogs and what they
// remember, the page "Applications & websites", the migration of the entries of versions before 2.0, how
// command lines are split and which website texts reach the URL opener (a stand-in first on PATH that records
// them). The menus in the console's window and their Delete key: master/tests/tst_MasterPluginMenus.
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include "ComputerControlInterface.h"
#include "ConfigurationJsonStore.h"
#include "ConfigurationObject.h"
#include "ConfigurationPage.h"
#include "ConfigurationPagePluginInterface.h"
#include "ConfigurationProxy.h"
#include "FeatureMessage.h"
#include "FeatureProviderInterface.h"
#include "ModalDialogAnswerer.h"
#include "PluginInterface.h"
#include "PluginTestLoader.h"
#include "SandboxedTestMain.h"
#include "TalvoWorkerInterface.h"
#include "StandInLoginctl.h"
#include "TestMaster.h"

namespace {

const Feature::Uid StartAppUid(QStringLiteral("da9ca56a-b2ad-4fff-8f8a-929b2927b442"));
const Feature::Uid OpenWebsiteUid(QStringLiteral("8a11a75d-b3db-48b6-b9cb-f8422ddd5b0c"));
const QString Group = QStringLiteral("DesktopTools");
const QString Applications = QStringLiteral("PredefinedApplications");
const QString Websites = QStringLiteral("PredefinedWebsites");
constexpr int RecordTimeout = 10000;

class TestWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		Q_UNUSED(message)
		return false;
	}
};

// A console the plugin finds as the master, as it finds the real one among the core object's children.
class CoreChildMaster : public TestMaster
{
public:
	CoreChildMaster()
	{
		setParent(TalvoCore::instance());
	}
};

QJsonObject entry(int type, const QString& name, const QString& path, const QUuid& uid)
{
	return {{QStringLiteral("Type"), type}, {QStringLiteral("Name"), name}, {QStringLiteral("Path"), path},
			{QStringLiteral("Uid"), uid.toString(QUuid::WithBraces)}};
}

QStringList names(const QJsonArray& array)
{
	QStringList result;
	for (const auto& element : array)
	{
		result.append(element.toObject().value(QStringLiteral("Name")).toString());
	}
	return result;
}

}


class tst_DesktopToolsFeaturePlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_object = PluginTestLoader::pluginObject(QStringLiteral("desktoptools"));
		m_plugin = qobject_cast<FeatureProviderInterface*>(m_object);
		QVERIFY(m_plugin);

		QVERIFY(m_standIns.isValid());
		const QByteArray opener = "#!/bin/sh\nprintf '%s|\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\n";
		QFile script(m_standIns.filePath(QStringLiteral("xdg-open")));
		QVERIFY(script.open(QFile::WriteOnly) && script.write(opener) == opener.size());
		script.close();
		QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		qputenv("PATH", QFile::encodeName(m_standIns.path()) + ':' + qgetenv("PATH"));
		// a session of this process's own user, to whom the worker's fallback hands the URL
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		qputenv("XDG_SESSION_ID", "c7");
		qputenv("TEST_SESSION", "c7");
		qputenv("TEST_ACTIVE_SESSION", "c7");
		const auto* account = ::getpwuid(::getuid());
		QVERIFY(account);
		qputenv("TEST_SESSION_USER", account->pw_name);
		qputenv("TEST_SESSION_UID", QByteArray::number(::getuid()));
		// the desktop has no opener of its own here, so every URL goes to the stand-in
		qputenv("BROWSER", QFile::encodeName(script.fileName()));
	}

	void cleanup()
	{
		TalvoCore::config().setValue(Applications, QJsonArray(), Group);
		TalvoCore::config().setValue(Websites, QJsonArray(), Group);
		TalvoCore::config().removeValue(QStringLiteral("PredefinedPrograms"), Group);
		updateFeatures();
	}

	void identity()
	{
		auto* plugin = qobject_cast<PluginInterface*>(m_object);
		QVERIFY(plugin);
		QVERIFY(qobject_cast<ConfigurationPagePluginInterface*>(m_object));

		const auto& features = m_plugin->featureList();
		QCOMPARE(features.size(), 2);
		QCOMPARE(features[0].uid(), StartAppUid);
		QCOMPARE(features[1].uid(), OpenWebsiteUid);
		for (const auto& feature : features)
		{
			QCOMPARE(int(feature.flags()), 0x702);
		}
	}

	// system entries first, then the teacher's, then the custom entry; no sub-features of a kind without entries
	void subFeatures()
	{
		const auto system = QUuid::createUuid();
		const auto own = QUuid::createUuid();
		TalvoCore::config().setValue(Applications, QJsonArray{entry(1, QStringLiteral("Editor"), QStringLiteral("gedit a.txt"), system)},
									 Group);
		Configuration::Object userSettings;
		userSettings.setValue(Applications, QJsonArray{entry(1, QStringLiteral("Editor"), QStringLiteral("vi"), own)}, Group);

		CoreChildMaster master;
		master.setUserSettingsObject(&userSettings);
		updateFeatures();

		const auto& features = m_plugin->featureList();
		QCOMPARE(features.size(), 5);
		QCOMPARE(features[2].uid(), system);
		QCOMPARE(features[2].displayName(), QStringLiteral("Editor"));
		QCOMPARE(features[2].description(), QStringLiteral("Start application \"gedit a.txt\""));
		QCOMPARE(features[2].parentUid(), StartAppUid);
		QCOMPARE(int(features[2].flags()), 0x102);
		QCOMPARE(features[3].uid(), own);
		QCOMPARE(features[3].description(), QStringLiteral("Start application \"vi\""));
		QCOMPARE(features[4].uid(), StartAppUid);
		QCOMPARE(features[4].parentUid(), StartAppUid);
		QCOMPARE(features[4].displayName(), QStringLiteral("Custom application"));
		QCOMPARE(int(features[4].flags()), 0x702);
	}

	// the dialog's text is sent and, with a name, remembered as one entry (line feeds kept) in the teacher's file
	void startAppDialog_data()
	{
		QTest::addColumn<QString>("apps");
		QTest::addColumn<bool>("remember");
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("okEnabled");

		QTest::newRow("one line") << "touch x" << false << "" << true;
		QTest::newRow("blanks only") << "   " << false << "" << true;
		QTest::newRow("nothing") << "" << false << "" << false;
		QTest::newRow("remembered without name") << "touch x" << true << "" << false;
		QTest::newRow("remembered") << "touch x\n\ntouch y" << true << "Two files" << true;
	}

	void startAppDialog()
	{
		QFETCH(QString, apps);
		QFETCH(bool, remember);
		QFETCH(QString, name);
		QFETCH(bool, okEnabled);

		QTemporaryDir directory;
		const auto settingsFile = directory.filePath(QStringLiteral("UserConfig.json"));
		Configuration::Object userSettings(new Configuration::JsonStore(Configuration::Store::Scope::User, settingsFile));
		CoreChildMaster master;
		master.setUserSettingsObject(&userSettings);
		master.setComputers({ComputerControlInterface::Pointer::create(Computer())});

		bool initiallyEnabled = true;
		bool nameEditable = false;
		bool enabled = false;
		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
			initiallyEnabled = ok->isEnabled();
			dialog->findChild<QTextEdit*>(QStringLiteral("appInputTextEdit"))->setPlainText(apps);
			dialog->findChild<QCheckBox*>(QStringLiteral("rememberCheckBox"))->setChecked(remember);
			auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("presetNameEdit"));
			nameEditable = nameEdit->isEnabled();
			nameEdit->setText(name);
			enabled = ok->isEnabled();
			return enabled;
		});

		QVERIFY(m_plugin->startFeature(master, findFeature(StartAppUid), master.chosenComputers()));
		QCOMPARE(answerer.takeDialogs().size(), 1);
		QCOMPARE(initiallyEnabled, false);
		QCOMPARE(nameEditable, remember);
		QCOMPARE(enabled, okEnabled);

		const auto remembered = okEnabled && remember;
		const auto stored = userSettings.value(Applications, Group).toJsonArray();
		QCOMPARE(stored.size(), remembered ? 1 : 0);
		QCOMPARE(QFile::exists(settingsFile), remembered);
		if (remembered)
		{
			QCOMPARE(stored[0].toObject().value(QStringLiteral("Path")).toString(), apps);
			QCOMPARE(stored[0].toObject().value(QStringLiteral("Type")).toInt(), 1);
			// the menu offers it at once
			QCOMPARE(findFeature(QUuid::fromString(stored[0].toObject().value(QStringLiteral("Uid")).toString())).displayName(),
					 name);
		}
	}

	void openWebsiteDialog_data()
	{
		QTest::addColumn<QString>("website");
		QTest::addColumn<bool>("remember");
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("okEnabled");

		QTest::newRow("bare host") << "example.org" << false << "" << true;
		QTest::newRow("with scheme") << "https://example.org/a?b=c" << false << "" << true;
		QTest::newRow("nothing") << "" << false << "" << false;
		QTest::newRow("blanks") << "  " << false << "" << false;
		QTest::newRow("remembered without name") << "example.org" << true << "" << false;
		QTest::newRow("remembered") << "example.org/x" << true << "Example" << true;
	}

	void openWebsiteDialog()
	{
		QFETCH(QString, website);
		QFETCH(bool, remember);
		QFETCH(QString, name);
		QFETCH(bool, okEnabled);

		Configuration::Object userSettings;
		CoreChildMaster master;
		master.setUserSettingsObject(&userSettings);

		bool enabled = false;
		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			dialog->findChild<QLineEdit*>(QStringLiteral("websiteLineEdit"))->setText(website);
			dialog->findChild<QCheckBox*>(QStringLiteral("rememberCheckBox"))->setChecked(remember);
			dialog->findChild<QLineEdit*>(QStringLiteral("presetNameEdit"))->setText(name);
			enabled = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
			return enabled;
		});

		QVERIFY(m_plugin->startFeature(master, findFeature(OpenWebsiteUid), {}));
		QCOMPARE(answerer.takeDialogs().size(), 1);
		QCOMPARE(enabled, okEnabled);

		const auto stored = userSettings.value(Websites, Group).toJsonArray();
		QCOMPARE(stored.size(), okEnabled && remember ? 1 : 0);
		if (stored.isEmpty() == false)
		{
			// kept as typed, without the scheme the computers add
			QCOMPARE(stored[0].toObject().value(QStringLiteral("Path")).toString(), website);
		}
	}

	void pageNewNames_data()
	{
		QTest::addColumn<QStringList>("existing");
		QTest::addColumn<QStringList>("added");

		QTest::newRow("empty page") << QStringList()
									<< QStringList{QStringLiteral("New application"), QStringLiteral("New application 2"),
												   QStringLiteral("New application 3")};
		QTest::newRow("gap at 2") << QStringList{QStringLiteral("New application"), QStringLiteral("New application 3")}
								  << QStringList{QStringLiteral("New application 2")};
		QTest::newRow("only 2") << QStringList{QStringLiteral("New application 2")} << QStringList{QStringLiteral("New application")};
	}

	void pageNewNames()
	{
		QFETCH(QStringList, existing);
		QFETCH(QStringList, added);

		QJsonArray stored;
		for (const auto& name : existing)
		{
			stored.append(entry(1, name, QStringLiteral("true"), QUuid::createUuid()));
		}
		TalvoCore::config().setValue(Applications, stored, Group);

		std::unique_ptr<ConfigurationPage> page(newPage());
		auto* table = page->findChild<QTableWidget*>(QStringLiteral("applicationTable"));
		QCOMPARE(table->rowCount(), existing.size());

		auto expected = existing;
		for (const auto& name : added)
		{
			page->findChild<QPushButton*>(QStringLiteral("addApplicationButton"))->click();
			expected.append(name);
			const auto applications = TalvoCore::config().value(Applications, Group).toJsonArray();
			QCOMPARE(names(applications), expected);
			QCOMPARE(applications.last().toObject().value(QStringLiteral("Path")).toString(), QString());
			QCOMPARE(table->currentRow(), table->rowCount() - 1);
			QCOMPARE(table->currentColumn(), 0);
		}
	}

	// edits go into the configuration at once, keep the uid and the current cell; a row without a readable uid
	// becomes a new entry; one remove drops every element with the row's uid
	void pageEditAndRemove()
	{
		const auto first = QUuid::createUuid();
		const auto twin = QUuid::createUuid();
		QJsonObject withoutUid{{QStringLiteral("Type"), 2}, {QStringLiteral("Name"), QStringLiteral("old")},
							   {QStringLiteral("Path"), QStringLiteral("old.example")}};
		auto bareUid = entry(2, QStringLiteral("bare"), QStringLiteral("bare.example"), first);
		bareUid[QStringLiteral("Uid")] = first.toString(QUuid::WithoutBraces);
		TalvoCore::config().setValue(Websites,
									 QJsonArray{bareUid, withoutUid, entry(2, QStringLiteral("twin"), QStringLiteral("t1"), twin),
												entry(2, QStringLiteral("twin"), QStringLiteral("t2"), twin)},
									 Group);

		std::unique_ptr<ConfigurationPage> page(newPage());
		auto* table = page->findChild<QTableWidget*>(QStringLiteral("websiteTable"));
		QCOMPARE(table->rowCount(), 4);

		table->setCurrentCell(0, 1);
		table->item(0, 1)->setText(QStringLiteral("edited.example"));
		auto websites = TalvoCore::config().value(Websites, Group).toJsonArray();
		QCOMPARE(websites[0].toObject().value(QStringLiteral("Path")).toString(), QStringLiteral("edited.example"));
		QCOMPARE(websites[0].toObject().value(QStringLiteral("Uid")).toString(), first.toString(QUuid::WithBraces));
		QCOMPARE(table->currentRow(), 0);
		QCOMPARE(table->currentColumn(), 1);

		table->setCurrentCell(1, 0);
		table->item(1, 0)->setText(QStringLiteral("renamed"));
		websites = TalvoCore::config().value(Websites, Group).toJsonArray();
		QCOMPARE(names(websites), (QStringList{QStringLiteral("bare"), QStringLiteral("old"), QStringLiteral("twin"),
											   QStringLiteral("twin"), QStringLiteral("renamed")}));

		table->setCurrentCell(2, 0);
		page->findChild<QPushButton*>(QStringLiteral("removeWebsiteButton"))->click();
		websites = TalvoCore::config().value(Websites, Group).toJsonArray();
		QCOMPARE(names(websites), (QStringList{QStringLiteral("bare"), QStringLiteral("old"), QStringLiteral("renamed")}));
		QCOMPARE(table->rowCount(), 3);
	}

	// the entries of versions before 2.0 become the predefined applications, and stay where they were
	void migration_data()
	{
		QTest::addColumn<QString>("storedVersion");
		QTest::addColumn<bool>("legacyEntries");
		QTest::addColumn<bool>("migrated");

		QTest::newRow("from 1.1") << "1.1" << true << true;
		QTest::newRow("from 1.1 without entries") << "1.1" << false << false;
		QTest::newRow("from 2.0") << "2.0" << true << false;
	}

	void migration()
	{
		QFETCH(QString, storedVersion);
		QFETCH(bool, legacyEntries);
		QFETCH(bool, migrated);

		const QJsonArray current{entry(1, QStringLiteral("Current"), QStringLiteral("true"), QUuid::createUuid())};
		const QJsonArray legacy{entry(1, QStringLiteral("Old"), QStringLiteral("xterm"), QUuid::createUuid())};
		TalvoCore::config().setValue(Applications, current, Group);
		TalvoCore::config().setValue(QStringLiteral("PredefinedPrograms"), legacyEntries ? legacy : QJsonArray(), Group);

		qobject_cast<PluginInterface*>(m_object)->upgrade(QVersionNumber::fromString(storedVersion));

		QCOMPARE(TalvoCore::config().value(Applications, Group).toJsonArray(), migrated ? legacy : current);
		QCOMPARE(TalvoCore::config().value(QStringLiteral("PredefinedPrograms"), Group).toJsonArray(),
				 legacyEntries ? legacy : QJsonArray());

		// and so the store holds them once the configuration is written
		QVERIFY(Configuration::Proxy(&TalvoCore::config()).flushStore());
		Configuration::Object reread(Configuration::Store::Backend::Local, Configuration::Store::Scope::System);
		QCOMPARE(reread.value(Applications, Group).toJsonArray(), migrated ? legacy : current);
	}

	// split as a shell would split them, without one: quotes keep arguments whole, blanks make no empty ones
	void commandLines_data()
	{
		QTest::addColumn<QString>("commandLine");
		QTest::addColumn<QStringList>("arguments");

		QTest::newRow("program alone") << "xterm" << QStringList{QStringLiteral("xterm")};
		QTest::newRow("one argument") << "touch /tmp/a" << QStringList{QStringLiteral("touch"), QStringLiteral("/tmp/a")};
		QTest::newRow("quoted program with option")
			<< "\"/opt/my app/run\" --full" << QStringList{QStringLiteral("/opt/my app/run"), QStringLiteral("--full")};
		QTest::newRow("quoted program alone") << "\"/opt/my app/run\"" << QStringList{QStringLiteral("/opt/my app/run")};
		QTest::newRow("two blanks") << "touch  /tmp/a" << QStringList{QStringLiteral("touch"), QStringLiteral("/tmp/a")};
		QTest::newRow("shell command stays one argument")
			<< "sh -c \"touch '/tmp/m 2'\"" << QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("touch '/tmp/m 2'")};
		QTest::newRow("no shell operators") << "ls; rm -rf x | cat"
											<< QStringList{QStringLiteral("ls;"), QStringLiteral("rm"), QStringLiteral("-rf"),
														   QStringLiteral("x"), QStringLiteral("|"), QStringLiteral("cat")};
		QTest::newRow("empty line") << "" << QStringList();
		QTest::newRow("blank line") << "   " << QStringList();
	}

	void commandLines()
	{
		QFETCH(QString, commandLine);
		QFETCH(QStringList, arguments);

		QCOMPARE(splitCommandLine(commandLine), arguments);
	}

	// only web addresses reach the opener, as one encoded argument; a list of several opens none
	void openWebsite()
	{
		QFile::remove(m_standIns.filePath(QStringLiteral("opened")));
		TestWorker worker;
		for (const auto& urls : {QStringList{QStringLiteral("file:///etc/passwd")}, QStringList{QStringLiteral("x-foo:bar")},
								 QStringList{QStringLiteral("javascript:alert(1)")}, QStringList{QString()},
								 QStringList{QStringLiteral("a.example"), QStringLiteral("b.example")}})
		{
			FeatureMessage message(OpenWebsiteUid, 0);
			message.addArgument(1, urls);
			QVERIFY(m_plugin->handleFeatureMessage(worker, message));
		}
		FeatureMessage message(OpenWebsiteUid, 0);
		message.addArgument(1, QStringLiteral("example.org/x y"));
		QVERIFY(m_plugin->handleFeatureMessage(worker, message));

		QByteArray opened;
		QTRY_VERIFY_WITH_TIMEOUT((opened = readOpened()).isEmpty() == false, RecordTimeout);
		QCOMPARE(opened, QByteArray("http://example.org/x%20y|\n"));
	}

	// TALVO_DESKTOPTOOLS_SHOTS=DIR writes PNGs of the page with two entries of each kind and of both dialogs
	void shots()
	{
		const auto directory = qEnvironmentVariable("TALVO_DESKTOPTOOLS_SHOTS");
		if (directory.isEmpty())
		{
			QSKIP("TALVO_DESKTOPTOOLS_SHOTS names no folder for the pictures");
		}
		QVERIFY(QDir().mkpath(directory));

		TalvoCore::config().setValue(Applications,
									 QJsonArray{entry(1, QStringLiteral("Editor"), QStringLiteral("gedit notes.txt"), QUuid::createUuid()),
												entry(1, QStringLiteral("Terminal"), QStringLiteral("xterm -e \"top\""), QUuid::createUuid())},
									 Group);
		TalvoCore::config().setValue(Websites,
									 QJsonArray{entry(2, QStringLiteral("School"), QStringLiteral("school.example"), QUuid::createUuid())},
									 Group);
		std::unique_ptr<ConfigurationPage> page(newPage());
		page->resize(640, 480);
		QVERIFY(page->grab().save(directory + QStringLiteral("/desktoptools-page.png")));

		CoreChildMaster master;
		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			if (auto* edit = dialog->findChild<QTextEdit*>())
			{
				edit->setPlainText(QStringLiteral("gedit notes.txt\nsh -c \"ls > '/tmp/list 1'\""));
			}
			if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("websiteLineEdit")))
			{
				edit->setText(QStringLiteral("example.org/lesson"));
			}
			dialog->findChild<QCheckBox*>()->setChecked(true);
			dialog->grab().save(QStringLiteral("%1/%2.png").arg(directory, QString::fromLatin1(dialog->metaObject()->className())));
			return false;
		});
		QVERIFY(m_plugin->startFeature(master, findFeature(StartAppUid), {}));
		QVERIFY(m_plugin->startFeature(master, findFeature(OpenWebsiteUid), {}));
		QCOMPARE(answerer.takeDialogs().size(), 2);
	}

private:
	QByteArray readOpened() const
	{
		QFile file(m_standIns.filePath(QStringLiteral("opened")));
		return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
	}

	QStringList splitCommandLine(const QString& commandLine) const
	{
		QStringList arguments;
		QMetaObject::invokeMethod(m_object, "splitCommandLine", Q_RETURN_ARG(QStringList, arguments), Q_ARG(QString, commandLine));
		return arguments;
	}

	void updateFeatures()
	{
		QMetaObject::invokeMethod(m_object, "updateFeatures");
	}

	ConfigurationPage* newPage() const
	{
		auto* page = qobject_cast<ConfigurationPagePluginInterface*>(m_object)->newConfigurationPage();
		page->initWidgetsFromProperties();
		return page;
	}

	Feature findFeature(Feature::Uid uid) const
	{
		for (const auto& feature : m_plugin->featureList())
		{
			if (feature.uid() == uid)
			{
				return feature;
			}
		}
		return {};
	}

	QObject* m_object{nullptr};
	FeatureProviderInterface* m_plugin{nullptr};
	QTemporaryDir m_standIns;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DesktopToolsFeaturePlugin, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_DesktopToolsFeaturePlugin.moc"
