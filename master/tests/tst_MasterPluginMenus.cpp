// The menus that the power switch and desktop tools plugins give the console's feature buttons, in the real
// window of the master object with those plugins beside it: the power-down choices and what triggering one
// runs, the predefined and custom entries, and the Delete key that drops a teacher's own entry and opens the
// rebuilt menu again, also once the window has rebuilt its menus after a sub-feature ran.
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "ConfigurationJsonStore.h"
#include "ConfigurationObject.h"
#include "MainWindow.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"

namespace {

const QString Group = QStringLiteral("DesktopTools");
const QString Applications = QStringLiteral("PredefinedApplications");
const QString Websites = QStringLiteral("PredefinedWebsites");
const QString PowerDownQuestion = QStringLiteral("Do you really want to power down <b>ALL</b> computers?");

const QStringList PowerDownChoices{QStringLiteral("Power down now"), QStringLiteral("Install updates and power down"),
								   QStringLiteral("Power down after user confirmation"),
								   QStringLiteral("Power down after timeout")};
const QStringList PowerDownUids{QStringLiteral("{a88039f2-6716-40d8-b4e1-9f5cd48e91ed}"),
								QStringLiteral("{09bcb3a1-fc11-4d03-8cf1-efd26be8655b}"),
								QStringLiteral("{ea2406be-d5c7-42b8-9f04-53469d3cc34c}"),
								QStringLiteral("{352de795-7fc4-4850-bc57-525bcb7033f5}")};

QJsonObject entry(int type, const QString& name, const QString& path, const QUuid& uid = QUuid::createUuid())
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

QStringList texts(const QMenu* menu)
{
	QStringList result;
	for (const auto* action : menu->actions())
	{
		result.append(action->text());
	}
	return result;
}

}

class tst_MasterPluginMenus : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		TalvoCore::config().setUserConfigurationDirectory(m_directory.filePath(QStringLiteral("user")));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.filePath(QStringLiteral("templates")));
		QVERIFY(QDir().mkpath(m_directory.filePath(QStringLiteral("user"))));
	}

	void cleanup()
	{
		m_master.reset();
		QFile::remove(userFile());
		TalvoCore::config().setValue(Applications, QJsonArray(), Group);
		TalvoCore::config().setValue(Websites, QJsonArray(), Group);
		TalvoCore::config().setConfirmUnsafeActions(false);
	}

	// the power-down choices in their order, named after their uids; the other power buttons have no menu
	void powerDownMenu()
	{
		startMaster();
		auto* powerDown = button(QStringLiteral("PowerDown"));
		QVERIFY(powerDown);
		auto* menu = powerDown->menu();
		QVERIFY(menu);
		QCOMPARE(menu->objectName(), QStringLiteral("PowerDown"));
		QVERIFY(menu->toolTipsVisible());
		QCOMPARE(powerDown->popupMode(), QToolButton::InstantPopup);
		QCOMPARE(texts(menu), PowerDownChoices);
		QStringList uids;
		for (const auto* action : menu->actions())
		{
			uids.append(action->objectName());
		}
		QCOMPARE(uids, PowerDownUids);

		for (const auto* name : {"PowerOn", "Reboot"})
		{
			QVERIFY2(button(QLatin1String(name)) && button(QLatin1String(name))->menu() == nullptr, name);
		}
	}

	// a choice runs its own feature at the plugin: the question first, the delay's dialog only for the timeout
	void powerDownChoices_data()
	{
		QTest::addColumn<int>("choice");
		QTest::addColumn<QMessageBox::StandardButton>("answer");
		QTest::addColumn<QStringList>("dialogs");

		for (int choice = 0; choice < PowerDownChoices.size(); ++choice)
		{
			QTest::addRow("%s, no", qPrintable(PowerDownChoices[choice])) << choice << QMessageBox::No << QStringList();
		}
		QTest::newRow("after timeout, yes") << 3 << QMessageBox::Yes << QStringList{QStringLiteral("PowerDownTimeInputDialog")};
	}

	void powerDownChoices()
	{
		QFETCH(int, choice);
		QFETCH(QMessageBox::StandardButton, answer);
		QFETCH(QStringList, dialogs);

		TalvoCore::config().setConfirmUnsafeActions(true);
		startMaster();
		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(answer);
		button(QStringLiteral("PowerDown"))->menu()->actions().at(choice)->trigger();

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes[0].title, QStringLiteral("Confirm power down"));
		QCOMPARE(boxes[0].text, PowerDownQuestion);
		QStringList seen;
		for (const auto& dialog : answerer.takeDialogs())
		{
			seen.append(dialog.className);
		}
		QCOMPARE(seen, dialogs);
		// the window rebuilt its menus after the choice
		QVERIFY(button(QStringLiteral("PowerDown"))->menu());
	}

	// system entries first, then the teacher's, then the custom entry; a kind without entries has no menu
	// and its button opens the dialog at once
	void desktopToolsMenus_data()
	{
		QTest::addColumn<QJsonArray>("systemApplications");
		QTest::addColumn<QJsonArray>("ownApplications");
		QTest::addColumn<QJsonArray>("ownWebsites");
		QTest::addColumn<QStringList>("applicationMenu");
		QTest::addColumn<QStringList>("applicationTips");
		QTest::addColumn<QStringList>("websiteMenu");

		const QJsonArray system{entry(1, QStringLiteral("Editor"), QStringLiteral("gedit a.txt"))};
		const QJsonArray own{entry(1, QStringLiteral("Editor"), QStringLiteral("vi"))};
		const QJsonArray site{entry(2, QStringLiteral("Mine"), QStringLiteral("a.example"))};

		QTest::newRow("nothing") << QJsonArray() << QJsonArray() << QJsonArray() << QStringList() << QStringList()
								 << QStringList();
		QTest::newRow("system and own applications")
			<< system << own << QJsonArray()
			<< QStringList{QStringLiteral("Editor"), QStringLiteral("Editor"), QStringLiteral("Custom application")}
			<< QStringList{QStringLiteral("Start application \"gedit a.txt\""), QStringLiteral("Start application \"vi\"")}
			<< QStringList();
		QTest::newRow("own website") << QJsonArray() << QJsonArray() << site << QStringList() << QStringList()
									 << QStringList{QStringLiteral("Mine"), QStringLiteral("Custom website")};
	}

	void desktopToolsMenus()
	{
		QFETCH(QJsonArray, systemApplications);
		QFETCH(QJsonArray, ownApplications);
		QFETCH(QJsonArray, ownWebsites);
		QFETCH(QStringList, applicationMenu);
		QFETCH(QStringList, applicationTips);
		QFETCH(QStringList, websiteMenu);

		TalvoCore::config().setValue(Applications, systemApplications, Group);
		startMaster({{Applications, ownApplications}, {Websites, ownWebsites}});

		const QList<std::pair<QString, QStringList>> menus{{QStringLiteral("StartApp"), applicationMenu},
														   {QStringLiteral("OpenWebsite"), websiteMenu}};
		for (const auto& [name, expected] : menus)
		{
			auto* menu = button(name)->menu();
			QVERIFY2((menu != nullptr) == (expected.isEmpty() == false), qPrintable(name));
			if (menu)
			{
				QCOMPARE(menu->objectName(), name);
				QCOMPARE(texts(menu), expected);
			}
		}
		// the entries' tool tips name what they start
		if (auto* menu = button(QStringLiteral("StartApp"))->menu())
		{
			QStringList tips;
			for (const auto* action : menu->actions().mid(0, applicationTips.size()))
			{
				tips.append(action->toolTip());
			}
			QCOMPARE(tips, applicationTips);
		}

		// the custom entry, or the button itself without a menu, asks for the program
		ModalDialogAnswerer answerer;
		if (auto* menu = button(QStringLiteral("StartApp"))->menu())
		{
			menu->actions().constLast()->trigger();
		}
		else
		{
			button(QStringLiteral("StartApp"))->click();
		}
		const auto dialogs = answerer.takeDialogs();
		QCOMPARE(dialogs.size(), 1);
		QCOMPARE(dialogs[0].className, QStringLiteral("StartAppDialog"));
	}

	// the Delete key drops a teacher's own entry, writes the teacher's file and opens the rebuilt menu again;
	// system entries and the custom entry stay; it still works once the window has rebuilt the menus itself
	void deleteKey_data()
	{
		QTest::addColumn<int>("action");
		QTest::addColumn<bool>("afterRun");
		QTest::addColumn<QStringList>("remaining");

		QTest::newRow("own entry") << 1 << false << QStringList{QStringLiteral("Mine 2")};
		QTest::newRow("system entry") << 0 << false << QStringList{QStringLiteral("Mine"), QStringLiteral("Mine 2")};
		QTest::newRow("custom entry") << 3 << false << QStringList{QStringLiteral("Mine"), QStringLiteral("Mine 2")};
		QTest::newRow("own entry after a run from the menu") << 2 << true << QStringList{QStringLiteral("Mine")};
	}

	void deleteKey()
	{
		QFETCH(int, action);
		QFETCH(bool, afterRun);
		QFETCH(QStringList, remaining);

		TalvoCore::config().setValue(Websites, QJsonArray{entry(2, QStringLiteral("School"), QStringLiteral("school.example"))},
									 Group);
		startMaster({{Websites, QJsonArray{entry(2, QStringLiteral("Mine"), QStringLiteral("a.example")),
										   entry(2, QStringLiteral("Mine 2"), QStringLiteral("b.example"))}}});

		auto* websiteButton = button(QStringLiteral("OpenWebsite"));
		QVERIFY(websiteButton->menu());
		if (afterRun)
		{
			// the system entry opens its website; the window then replaces its menus
			QPointer<QMenu> before = websiteButton->menu();
			before->actions().at(0)->trigger();
			QTRY_VERIFY(before.isNull());
			QVERIFY(websiteButton->menu());
		}

		QPointer<QMenu> menu = websiteButton->menu();
		QCOMPARE(texts(menu), (QStringList{QStringLiteral("School"), QStringLiteral("Mine"), QStringLiteral("Mine 2"),
										   QStringLiteral("Custom website")}));
		menu->popup(QPoint(0, 0));
		QVERIFY(QTest::qWaitForWindowExposed(menu));
		menu->setActiveAction(menu->actions().at(action));

		// the rebuilt menu comes up the way the button shows it, in a loop of its own: note it and close it
		QStringList reopened;
		bool wasReopened = false;
		QTimer watcher;
		connect(&watcher, &QTimer::timeout, this, [&]() {
			auto* current = websiteButton->menu();
			if (current && current != menu && current->isVisible())
			{
				wasReopened = true;
				reopened = texts(current);
				current->close();
			}
		});
		watcher.start(ModalDialogAnswerer::PollInterval);
		QTest::keyClick(menu, Qt::Key_Delete);

		QTRY_VERIFY(wasReopened);
		QTRY_VERIFY(menu.isNull());
		QCOMPARE(reopened, QStringList{QStringLiteral("School")} + remaining + QStringList{QStringLiteral("Custom website")});

		QCOMPARE(names(m_master->userSettingsObject()->value(Websites, Group).toJsonArray()), remaining);
		const Configuration::Object stored(new Configuration::JsonStore(Configuration::Store::Scope::User, userFile()));
		QCOMPARE(names(stored.value(Websites, Group).toJsonArray()), remaining);
	}

	// with no highlighted item the key goes on to the menu, which stays as it is
	void deleteKeyWithoutHighlight()
	{
		startMaster({{Websites, QJsonArray{entry(2, QStringLiteral("Mine"), QStringLiteral("a.example"))}}});
		QPointer<QMenu> menu = button(QStringLiteral("OpenWebsite"))->menu();
		QVERIFY(menu);
		menu->popup(QPoint(0, 0));
		QVERIFY(QTest::qWaitForWindowExposed(menu));
		QVERIFY(menu->activeAction() == nullptr);

		QTest::keyClick(menu, Qt::Key_Delete);
		QCoreApplication::processEvents();
		QCOMPARE(button(QStringLiteral("OpenWebsite"))->menu(), menu.data());
		QCOMPARE(names(m_master->userSettingsObject()->value(Websites, Group).toJsonArray()), QStringList{QStringLiteral("Mine")});
		menu->close();
	}

private:
	QString userFile() const
	{
		return m_directory.filePath(QStringLiteral("user/TalvoMaster.json"));
	}

	// the master object with the teacher's own entries, then the signal the program's core gives when it runs
	void startMaster(const QMap<QString, QJsonArray>& ownEntries = {})
	{
		m_master = std::make_unique<TalvoMaster>(TalvoCore::instance());
		for (auto it = ownEntries.constBegin(); it != ownEntries.constEnd(); ++it)
		{
			m_master->userSettingsObject()->setValue(it.key(), it.value(), Group);
		}
		Q_EMIT TalvoCore::instance()->applicationLoaded();
	}

	QToolButton* button(const QString& name) const
	{
		return m_master->mainWindow()->findChild<QToolBar*>(QStringLiteral("toolBar"))->findChild<QToolButton*>(name);
	}

	QTemporaryDir m_directory;
	std::unique_ptr<TalvoMaster> m_master;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_MasterPluginMenus, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_MasterPluginMenus.moc"
