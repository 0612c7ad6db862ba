// The console's window over the master object with the test feature plugin beside it: the layout at
// the first start and from stored states, what closing stores, the thumbnail size's bounds, F5 and
// F11, the feature buttons with their modes and menus, the close guard, and saving the computer
// positions to a file that cannot be written.
#include <QApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "ComputerControlListModel.h"
#include "ComputerMonitoringWidget.h"
#include "ComputerSelectPanel.h"
#include "ConfigurationManager.h"
#include "FeatureManager.h"
#include "FileSizeLimit.h"
#include "LocalDirectoryConfiguration.h"
#include "MainToolBar.h"
#include "MainWindow.h"
#include "ModalDialogAnswerer.h"
#include "NetworkObject.h"
#include "RfbTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "TestMasterFeatureLog.h"
#include "ToolButton.h"
#include "UserConfig.h"

namespace {

constexpr int Timeout = 15000;
// more positions than the file size limit lets through
constexpr int ManyPositions = 200;
const auto Monitoring = QStringLiteral("MonitoringMode");

const QUuid Room(QStringLiteral("{0a000000-0000-0000-0000-000000000101}"));
const QUuid Pc01(QStringLiteral("{00000000-0000-0000-0000-000000000101}"));

const QStringList Panels{QStringLiteral("ComputerSelectPanel"), QStringLiteral("ScreenshotManagementPanel"),
						 QStringLiteral("SlideshowPanel"), QStringLiteral("SpotlightPanel")};
const QStringList PanelButtons{QStringLiteral("computerSelectPanelButton"), QStringLiteral("screenshotManagementPanelButton"),
							   QStringLiteral("slideshowPanelButton"), QStringLiteral("spotlightPanelButton")};

}

class tst_MasterMainWindow : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		TalvoCore::config().setUserConfigurationDirectory(m_directory.filePath(QStringLiteral("user")));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.filePath(QStringLiteral("templates")));
		QVERIFY(QDir().mkpath(m_directory.filePath(QStringLiteral("user"))));
		QVERIFY(TestMasterFeatureLog::plugin());

		using Type = NetworkObject::Type;
		LocalDirectoryConfiguration(&TalvoCore::config())
			.setNetworkObjects(QJsonArray{NetworkObject(Type::Location, QStringLiteral("Room 101"), {}, {}, {}, Room).toJson(),
										  NetworkObject(Type::Host, QStringLiteral("PC01"), {}, {}, {}, Pc01, Room).toJson()});
		ConfigurationManager manager;
		QVERIFY(manager.saveConfiguration());
	}

	void cleanup()
	{
		m_master.reset();
		QFile::remove(userFile());
		TalvoCore::config().setAutoOpenComputerSelectPanel(false);
	}

	void layout_data()
	{
		QTest::addColumn<QJsonObject>("stored");
		QTest::addColumn<bool>("autoOpen");
		QTest::addColumn<QList<bool>>("panelsShown");
		QTest::addColumn<int>("slider");
		QTest::addColumn<int>("selectPanelWidth");

		const QList<bool> none{false, false, false, false};
		const auto hiddenSelectPanel = splitterStates(QJsonArray{-250, 0, 900});

		QTest::newRow("first start") << QJsonObject() << false << none << 150 << -1;
		QTest::newRow("stored hidden select panel") << hiddenSelectPanel << false << none << 150 << 250;
		QTest::newRow("auto open") << hiddenSelectPanel << true << QList<bool>{true, false, false, false} << 150 << 250;
		QTest::newRow("size below the range")
			<< QJsonObject{{QStringLiteral("UI"), QJsonObject{{QStringLiteral("MonitoringScreenSize"), 30}}}} << false << none << 150 << -1;
		QTest::newRow("size above the range")
			<< QJsonObject{{QStringLiteral("UI"), QJsonObject{{QStringLiteral("MonitoringScreenSize"), 1500}}}} << false << none << 1000 << -1;
	}

	void layout()
	{
		QFETCH(QJsonObject, stored);
		QFETCH(bool, autoOpen);
		QFETCH(QList<bool>, panelsShown);
		QFETCH(int, slider);
		QFETCH(int, selectPanelWidth);

		writeUserFile(stored);
		TalvoCore::config().setAutoOpenComputerSelectPanel(autoOpen);
		auto* window = makeWindow();

		for (int i = 0; i < Panels.size(); ++i)
		{
			auto* panel = window->findChild<QWidget*>(Panels[i]);
			auto* button = window->findChild<QToolButton*>(PanelButtons[i]);
			QVERIFY2(panel && button, qPrintable(Panels[i]));
			QCOMPARE(panel->isHidden(), panelsShown[i] == false);
			QCOMPARE(button->isChecked(), panelsShown[i]);
		}

		// a hidden panel keeps its stored width for the time it is shown again
		const auto selectPanelSize = window->findChild<QWidget*>(Panels[0])->property(MainWindow::OriginalSizeProperty).toSize();
		QCOMPARE(selectPanelSize.isValid() ? selectPanelSize.width() : -1, selectPanelWidth);

		QCOMPARE(window->findChild<QSlider*>(QStringLiteral("gridSizeSlider"))->value(), slider);
		QCOMPARE(m_master->mainWindow()->findChild<ComputerMonitoringWidget*>()->computerScreenSize(), slider);
		for (const auto* name : {"filterPoweredOnComputersButton", "filterComputersWithLoggedOnUsersButton",
								 "useCustomComputerPositionsButton"})
		{
			QVERIFY2(window->findChild<QToolButton*>(QLatin1String(name))->isChecked() == false, name);
		}
		QVERIFY(window->findChild<QToolButton*>(QStringLiteral("alignComputersButton"))->isEnabled() == false);

		// without stored sizes the slideshow and spotlight panels share their splitter with the grid
		// equally, and each other
		if (stored.value(QStringLiteral("UI")).toObject().contains(QStringLiteral("SplitterStates")) == false)
		{
			window->findChild<QToolButton*>(PanelButtons[2])->setChecked(true);
			window->findChild<QToolButton*>(PanelButtons[3])->setChecked(true);
			window->show();
			QVERIFY(QTest::qWaitForWindowExposed(window));
			for (const auto* name : {"MonitoringSplitter", "SlideshowSpotlightSplitter"})
			{
				const auto sizes = window->findChild<QSplitter*>(QLatin1String(name))->sizes();
				QVERIFY2(sizes.size() == 2 && sizes[0] > 0 && qAbs(sizes[0] - sizes[1]) <= 1, name);
			}
		}
	}

	// a hidden child is stored with its last size negated, and the children after it without it
	void closeStoresLayout()
	{
		writeUserFile(splitterStates(QJsonArray{-250, 300, 900}));
		auto* window = makeWindow();
		window->resize(1300, 600);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));

		auto* splitter = window->findChild<QSplitter*>(QStringLiteral("MainSplitter"));
		QVERIFY(window->findChild<QWidget*>(Panels[1])->isVisible());
		const auto sizes = splitter->sizes();
		QCOMPARE(sizes.size(), 3);
		QCOMPARE(sizes[0], 0);
		QVERIFY(sizes[1] > 250 && sizes[2] > 250);

		QVERIFY(window->close());
		const auto states = m_master->userConfig().splitterStates();
		QCOMPARE(states.value(QStringLiteral("MainSplitter")).toArray(), (QJsonArray{-250, sizes[1] - 250, sizes[2] - 250}));
		QVERIFY(states.contains(QStringLiteral("MonitoringSplitter")));
		QVERIFY(states.contains(QStringLiteral("SlideshowSpotlightSplitter")));
		QVERIFY(QByteArray::fromBase64(m_master->userConfig().windowState().toLatin1()).isEmpty() == false);
		QVERIFY(QByteArray::fromBase64(m_master->userConfig().windowGeometry().toLatin1()).isEmpty() == false);
	}

	void keys()
	{
		writeUserFile({{QStringLiteral("UI"),
						QJsonObject{{QStringLiteral("CheckedNetworkObjects"),
									 QJsonObject{{QStringLiteral("JsonStoreArray"),
												  QJsonArray{Room.toString(), Pc01.toString()}}}}}}});
		auto* window = makeWindow();
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QCOMPARE(computerNames(), QStringList{QStringLiteral("PC01")});

		// another program adds a computer; F5 brings it into the checked room
		// talvo-cli writes the system configuration that this process reads
		QProcess cli;
		auto environment = QProcessEnvironment::systemEnvironment();
		const QSettings system(QSettings::NativeFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
							   QCoreApplication::applicationName());
		environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QFileInfo(system.fileName()).dir().absolutePath() + QStringLiteral("/.."));
		cli.setProcessEnvironment(environment);
		cli.setProcessChannelMode(QProcess::MergedChannels);
		cli.start(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-cli"),
				  {QStringLiteral("networkobjects"), QStringLiteral("add"), QStringLiteral("computer"), QStringLiteral("PC02"),
				   QStringLiteral("pc02.invalid"), QString(), Room.toString()});
		QVERIFY(cli.waitForFinished(Timeout));
		const auto cliOutput = cli.readAll();
		QVERIFY2(cli.exitCode() == 0, cliOutput.constData());
		QCOMPARE(computerNames(), QStringList{QStringLiteral("PC01")});

		QTest::keyClick(window, Qt::Key_F5);
		QTRY_COMPARE_WITH_TIMEOUT(computerNames(), (QStringList{QStringLiteral("PC01"), QStringLiteral("PC02")}), Timeout);

		const auto before = window->windowState();
		QTest::keyClick(window, Qt::Key_F11);
		QVERIFY(window->windowState().testFlag(Qt::WindowFullScreen));
		QTest::keyClick(window, Qt::Key_F11);
		QCOMPARE(window->windowState(), before);

		// the next test starts from the room as it was
		LocalDirectoryConfiguration(&TalvoCore::config())
			.setNetworkObjects(QJsonArray{NetworkObject(NetworkObject::Type::Location, QStringLiteral("Room 101"), {}, {}, {}, Room).toJson(),
										  NetworkObject(NetworkObject::Type::Host, QStringLiteral("PC01"), {}, {}, {}, Pc01, Room).toJson()});
		ConfigurationManager manager;
		QVERIFY(manager.saveConfiguration());
	}

	// one button per master feature in the list's order; the modes exclude each other
	void featureButtons()
	{
		auto* window = makeWindow();
		QVERIFY(window->findChild<MainToolBar*>(QStringLiteral("toolBar")));
		QVERIFY(window->findChild<ComputerSelectPanel*>(QStringLiteral("ComputerSelectPanel")));
		QStringList expected;
		for (const auto& feature : m_master->features())
		{
			expected.append(feature.name());
		}
		QStringList names;
		for (auto* button : window->findChild<QToolBar*>(QStringLiteral("toolBar"))->findChildren<ToolButton*>())
		{
			names.append(button->objectName());
		}
		QCOMPARE(names, expected);
		QVERIFY(names.contains(QStringLiteral("ModeA")) && names.contains(Monitoring));

		QVERIFY(button(Monitoring)->isChecked());
		button(QStringLiteral("ModeB"))->click();
		QVERIFY(button(QStringLiteral("ModeB"))->isChecked());
		QVERIFY(button(Monitoring)->isChecked() == false);
		QCOMPARE(modeName(), QStringLiteral("ModeB"));

		// the running mode again: back to monitoring
		button(QStringLiteral("ModeB"))->click();
		QCOMPARE(modeName(), Monitoring);
		QVERIFY(button(Monitoring)->isChecked());
		QVERIFY(button(QStringLiteral("ModeB"))->isChecked() == false);

		// a mode its provider refuses leaves monitoring checked
		button(QStringLiteral("Refused"))->click();
		QCOMPARE(modeName(), Monitoring);
		QVERIFY(button(Monitoring)->isChecked());
		QVERIFY(button(QStringLiteral("Refused"))->isChecked() == false);
	}

	// a mode's child menu while it does not run; an option does not check the mode, a child mode does
	void featureMenus()
	{
		auto* window = makeWindow();
		Q_UNUSED(window)
		auto* modeA = button(QStringLiteral("ModeA"));
		QVERIFY(modeA->menu());
		const auto actions = modeA->menu()->actions();
		QCOMPARE(actions.size(), 2);
		QCOMPARE(actions[0]->text(), QStringLiteral("ModeAChild"));
		QVERIFY(actions[0]->isCheckable() == false);
		QVERIFY(actions[1]->isCheckable() && actions[1]->isChecked());
		QCOMPARE(actions[1]->objectName(), TestMasterFeatureLog::feature(QStringLiteral("ModeAOption")).uid().toString());

		actions[1]->trigger();
		QVERIFY(modeA->isChecked() == false);
		QVERIFY(modeA->menu());

		modeA->menu()->actions().at(0)->trigger();
		QCOMPARE(modeName(), QStringLiteral("ModeAChild"));
		QVERIFY(modeA->isChecked());
		QVERIFY(modeA->menu() == nullptr);

		// the parent of the running child mode switches back to monitoring
		modeA->click();
		QCOMPARE(modeName(), Monitoring);
		QVERIFY(button(Monitoring)->isChecked());
		QVERIFY(modeA->menu());
	}

	void closeGuard()
	{
		auto* window = makeWindow();
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		button(QStringLiteral("ModeB"))->click();

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		QVERIFY(window->close() == false);
		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes[0].title, QStringLiteral("Feature active"));
		QCOMPARE(boxes[0].text, QStringLiteral("The feature \"ModeB\" is still active. Please stop it before closing Lumeno."));
		QVERIFY(window->isVisible());
		QVERIFY(m_master->userConfig().windowGeometry().isEmpty());

		button(QStringLiteral("ModeB"))->click();
		QVERIFY(window->close());
		QVERIFY(answerer.takeMessageBoxes().isEmpty());
	}

	// a file that cannot be written is named in a box; a failed write leaves the old file as it was
	void savePositionsFailure_data()
	{
		QTest::addColumn<bool>("missingDirectory");
		QTest::newRow("missing directory") << true;
		QTest::newRow("write fails") << false;
	}

	void savePositionsFailure()
	{
		QFETCH(bool, missingDirectory);

		auto* window = makeWindow();
		auto* arrangement = window->findChild<QToolButton*>(QStringLiteral("useCustomComputerPositionsButton"));
		QVERIFY(arrangement->menu());
		const auto actions = arrangement->menu()->actions();
		QCOMPARE(actions.size(), 2);

		// many positions, so that the file is larger than the limit lets through
		QJsonArray positions;
		for (int i = 0; i < ManyPositions; ++i)
		{
			positions.append(QJsonObject{{QStringLiteral("uid"), QUuid::createUuid().toString()},
										 {QStringLiteral("x"), i},
										 {QStringLiteral("y"), i}});
		}
		const auto source = m_directory.filePath(QStringLiteral("positions.json"));
		QVERIFY(writeJson(source, {{QStringLiteral("UI"), QJsonObject{{QStringLiteral("ComputerPositions"),
																	   QJsonObject{{QStringLiteral("JsonStoreArray"), positions}}}}}}));

		ModalDialogAnswerer answerer;
		answerer.answerFileDialog(source);
		actions[0]->trigger();
		QCOMPARE(window->findChild<ComputerMonitoringWidget*>()->savePositions().size(), ManyPositions);

		const auto target = missingDirectory ? m_directory.filePath(QStringLiteral("missing/positions.json"))
											 : m_directory.filePath(QStringLiteral("old-positions.json"));
		const QByteArray old("{\"old\": true}\n");
		if (missingDirectory == false)
		{
			QFile file(target);
			QVERIFY(file.open(QFile::WriteOnly) && file.write(old) == old.size());
		}

		// the file dialog asks before it replaces a file
		answerer.answerFileDialog(target);
		if (missingDirectory == false)
		{
			answerer.answerMessageBox(QMessageBox::Yes);
		}
		answerer.answerMessageBox(QMessageBox::Ok);
		{
			FileSizeLimit limit;
			QVERIFY(limit.isActive());
			actions[1]->trigger();
		}

		auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), missingDirectory ? 1 : 2);
		boxes = boxes.mid(boxes.size() - 1);
		QCOMPARE(boxes[0].title, QStringLiteral("File error"));
		QVERIFY2(boxes[0].text.contains(target), qPrintable(boxes[0].text));
		QCOMPARE(boxes[0].icon, QMessageBox::Critical);

		QFile file(target);
		if (missingDirectory)
		{
			QVERIFY(file.exists() == false);
		}
		else
		{
			QVERIFY(file.open(QFile::ReadOnly));
			QCOMPARE(file.readAll(), old);
		}
		// and no half-written copy beside it
		QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList({QFileInfo(target).fileName() + QLatin1Char('*')}, QDir::Files).size(),
				 missingDirectory ? 0 : 1);

		// without the limit the same save writes the positions
		if (missingDirectory == false)
		{
			answerer.answerFileDialog(target);
			answerer.answerMessageBox(QMessageBox::Yes);
			actions[1]->trigger();
			QCOMPARE(answerer.takeMessageBoxes().size(), 1);
			QCOMPARE(answerer.unexpectedDialogs(), 0);
			QFile written(target);
			QVERIFY(written.open(QFile::ReadOnly));
			QCOMPARE(QJsonDocument::fromJson(written.readAll())
						 .object()[QStringLiteral("UI")][QStringLiteral("ComputerPositions")][QStringLiteral("JsonStoreArray")]
						 .toArray()
						 .size(),
					 ManyPositions);
		}
	}

private:
	// the per-user file keeps an object under the member "JsonStoreObject"
	static QJsonObject splitterStates(const QJsonArray& mainSplitter)
	{
		return {{QStringLiteral("UI"),
				 QJsonObject{{QStringLiteral("SplitterStates"),
							  QJsonObject{{QStringLiteral("JsonStoreObject"),
										   QJsonObject{{QStringLiteral("MainSplitter"), mainSplitter}}}}}}}};
	}

	QString userFile() const
	{
		return m_directory.filePath(QStringLiteral("user/TalvoMaster.json"));
	}

	static bool writeJson(const QString& fileName, const QJsonObject& object)
	{
		QFile file(fileName);
		return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(QJsonDocument(object).toJson()) > 0;
	}

	void writeUserFile(const QJsonObject& object)
	{
		QFile::remove(userFile());
		if (object.isEmpty() == false)
		{
			QVERIFY(writeJson(userFile(), object));
		}
	}

	MainWindow* makeWindow()
	{
		m_master = std::make_unique<TalvoMaster>(TalvoCore::instance());
		return m_master->mainWindow();
	}

	QToolButton* button(const QString& name) const
	{
		return m_master->mainWindow()->findChild<QToolBar*>(QStringLiteral("toolBar"))->findChild<QToolButton*>(name);
	}

	QString modeName() const
	{
		return TalvoCore::featureManager().feature(m_master->currentMode()).name();
	}

	QStringList computerNames() const
	{
		QStringList names;
		const auto* model = m_master->computerControlListModel();
		for (int row = 0; row < model->rowCount(); ++row)
		{
			names.append(model->computerControlInterfaces().at(row)->computer().name());
		}
		names.sort();
		return names;
	}

	QTemporaryDir m_directory;
	std::unique_ptr<TalvoMaster> m_master;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_MasterMainWindow, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_MasterMainWindow.moc"
