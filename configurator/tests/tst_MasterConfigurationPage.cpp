// The master page: which features its lists and its double-click choice offer, among the built-in ones and
// those of the loaded feature plugins; the disabled-features list it writes; the enabling rules of its widgets.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ConfigurationUiMapping.h"
#include "Filesystem.h"
#include "MasterConfigurationPage.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"

namespace {

const auto ScreenshotUid = QStringLiteral("{d5ee3aac-2a87-4d05-b827-0c20344490bd}");
const auto ScreenGuardUid = QStringLiteral("{ccb535a2-1d24-4cc1-a709-8b47d2b2ac79}");
const auto MonitoringModeUid = QStringLiteral("{edad8259-b4ef-4ca5-90e6-f238d0fda694}");
// flagged Meta
const auto QueryScreensUid = QStringLiteral("{d5bbc486-7bc5-4c36-a9a8-1566c8b0091a}");
const auto InputDevicesLockUid = QStringLiteral("{e4a77879-e544-4fec-bc18-e534f33b934c}");
// without the Master flag
const auto QueryApplicationVersionUid = QStringLiteral("{58f5d5d5-9929-48f4-a995-f221c150ae26}");

QStringList uids(const QListWidget* list)
{
	QStringList result;
	for (int row = 0; row < list->count(); ++row)
	{
		result.append(list->item(row)->data(Qt::UserRole).toString());
	}
	return result;
}

QStringList uids(const QComboBox* combo)
{
	QStringList result;
	for (int index = 0; index < combo->count(); ++index)
	{
		result.append(combo->itemData(index).toUuid().toString());
	}
	return result;
}

void select(QListWidget* list, const QString& uid)
{
	list->clearSelection();
	for (int row = 0; row < list->count(); ++row)
	{
		if (list->item(row)->data(Qt::UserRole).toString() == uid)
		{
			list->item(row)->setSelected(true);
		}
	}
}

}


class tst_MasterConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		TalvoCore::config().setDisabledFeatures({});
		TalvoCore::config().setComputerDoubleClickFeature({});
	}

	void offeredFeatures_data()
	{
		QTest::addColumn<QString>("uid");
		QTest::addColumn<bool>("listed");
		QTest::addColumn<bool>("doubleClick");

		QTest::newRow("plugin action") << ScreenshotUid << true << true;
		QTest::newRow("plugin mode") << ScreenGuardUid << true << true;
		QTest::newRow("monitoring mode") << MonitoringModeUid << false << true;
		QTest::newRow("built-in meta") << QueryScreensUid << false << false;
		QTest::newRow("plugin meta with master") << InputDevicesLockUid << false << false;
		QTest::newRow("without master") << QueryApplicationVersionUid << false << false;
	}

	void offeredFeatures()
	{
		QFETCH(QString, uid);
		QFETCH(bool, listed);
		QFETCH(bool, doubleClick);

		// disabled or not, a feature is listed once or never
		for (const auto& disabled : {QStringList(), QStringList{uid}})
		{
			TalvoCore::config().setDisabledFeatures(disabled);
			MasterConfigurationPage page;
			page.initWidgetsFromProperties();
			auto* all = page.findChild<QListWidget*>(QStringLiteral("allFeaturesListWidget"));
			auto* off = page.findChild<QListWidget*>(QStringLiteral("disabledFeaturesListWidget"));
			const auto count = uids(all).count(uid) + uids(off).count(uid);
			QCOMPARE(count, listed ? 1 : 0);
			if (listed)
			{
				QCOMPARE(uids(off).contains(uid), disabled.isEmpty() == false);
			}
			const auto* combo = page.findChild<QComboBox*>(QStringLiteral("computerDoubleClickFeature"));
			QCOMPARE(uids(combo).count(uid), doubleClick ? 1 : 0);
			QCOMPARE(uids(combo).first(), QUuid().toString());
		}
	}

	void disableAndEnable()
	{
		const auto unbraced = ScreenGuardUid.mid(1, 36);
		TalvoCore::config().setDisabledFeatures({unbraced});

		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		auto* all = page.findChild<QListWidget*>(QStringLiteral("allFeaturesListWidget"));
		auto* off = page.findChild<QListWidget*>(QStringLiteral("disabledFeaturesListWidget"));
		auto* disable = page.findChild<QToolButton*>(QStringLiteral("disableFeatureButton"));
		auto* enable = page.findChild<QToolButton*>(QStringLiteral("enableFeatureButton"));

		// the unbraced entry is not the page's form: the feature stays enabled in the lists
		QVERIFY(uids(all).contains(ScreenGuardUid));

		select(all, ScreenGuardUid);
		disable->click();
		select(all, ScreenGuardUid);
		disable->click();
		QCOMPARE(TalvoCore::config().disabledFeatures(), (QStringList{unbraced, ScreenGuardUid}));
		QCOMPARE(uids(off), QStringList{ScreenGuardUid});

		// a copy stored twice goes at once
		TalvoCore::config().setDisabledFeatures({ScreenshotUid, unbraced, ScreenshotUid});
		page.initWidgetsFromProperties();
		QCOMPARE(uids(off), QStringList{ScreenshotUid});
		select(off, ScreenshotUid);
		enable->click();
		QCOMPARE(TalvoCore::config().disabledFeatures(), QStringList{unbraced});
		QVERIFY(uids(all).contains(ScreenshotUid));
		QVERIFY(off->count() == 0);
	}

	void doubleClickFeature_data()
	{
		QTest::addColumn<QString>("stored");
		QTest::addColumn<bool>("found");

		QTest::newRow("monitoring mode") << MonitoringModeUid << true;
		QTest::newRow("plugin feature") << ScreenshotUid << true;
		QTest::newRow("absent feature") << QStringLiteral("{8e2c4f3a-1b6d-4c0e-9a7f-5d3b2e1c0f9a}") << false;
	}

	void doubleClickFeature()
	{
		QFETCH(QString, stored);
		QFETCH(bool, found);

		TalvoCore::config().setComputerDoubleClickFeature(QUuid(stored));
		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();
		const auto* combo = page.findChild<QComboBox*>(QStringLiteral("computerDoubleClickFeature"));
		if (found)
		{
			QCOMPARE(combo->currentData().toUuid().toString(), stored);
		}
		else
		{
			QCOMPARE(combo->currentIndex(), -1);
		}
		// nothing is written until a feature is picked
		QCOMPARE(TalvoCore::config().computerDoubleClickFeature().toString(), stored);
	}

	void enablingRules_data()
	{
		QTest::addColumn<QString>("combo");
		QTest::addColumn<QString>("edit");
		QTest::addColumn<int>("enablingIndex");

		QTest::newRow("guest user") << "guestUserProperty" << "guestUserValue" << 1;
		QTest::newRow("identity extension prefix") << "guestUserIdentityExtensionType" << "guestUserIdentityExtensionValue" << 1;
		QTest::newRow("identity extension suffix") << "guestUserIdentityExtensionType" << "guestUserIdentityExtensionValue" << 2;
	}

	void enablingRules()
	{
		QFETCH(QString, combo);
		QFETCH(QString, edit);
		QFETCH(int, enablingIndex);

		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		auto* box = page.findChild<QComboBox*>(combo);
		auto* line = page.findChild<QLineEdit*>(edit);
		QCOMPARE(box->currentIndex(), 0);
		QVERIFY(line->isEnabled() == false);
		box->setCurrentIndex(enablingIndex);
		QVERIFY(line->isEnabled());
		box->setCurrentIndex(0);
		QVERIFY(line->isEnabled() == false);
	}

	void hiddenLocations()
	{
		TalvoCore::config().setShowCurrentLocationOnly(false);
		TalvoCore::config().setAllowAddingHiddenLocations(true);
		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();
		auto* only = page.findChild<QCheckBox*>(QStringLiteral("showCurrentLocationOnly"));
		auto* hidden = page.findChild<QCheckBox*>(QStringLiteral("allowAddingHiddenLocations"));
		QVERIFY(hidden->isChecked());
		QVERIFY(hidden->isEnabled() == false);
		only->click();
		QVERIFY(hidden->isEnabled());
		QVERIFY(TalvoCore::config().showCurrentLocationOnly());
		only->click();
		QVERIFY(hidden->isEnabled() == false);
	}

	// a chosen directory goes through the line edit into its key; a cancelled chooser changes nothing
	void directoryChooser()
	{
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();
		const auto before = TalvoCore::config().screenshotDirectory();

		ModalDialogAnswerer answerer;
		answerer.answerFileDialog(QString());
		page.findChild<QToolButton*>(QStringLiteral("openScreenshotDirectory"))->click();
		QCOMPARE(answerer.takeFileDialogs().size(), 1);
		QCOMPARE(TalvoCore::config().screenshotDirectory(), before);

		answerer.answerFileDialog(directory.path());
		page.findChild<QToolButton*>(QStringLiteral("openScreenshotDirectory"))->click();
		QCOMPARE(answerer.takeFileDialogs().size(), 1);
		// stored shrunk to its placeholder, as the temporary folder lies under one
		const auto stored = TalvoCore::config().screenshotDirectory();
		QVERIFY(stored.startsWith(QLatin1String("%TEMP%/")));
		QCOMPARE(TalvoCore::filesystem().expandPath(stored), directory.path());
		QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("screenshotDirectory"))->text(), stored);
		QCOMPARE(answerer.unexpectedDialogs(), 0);
	}

	// the window's Standard view hides what is flagged Advanced: the whole group, and nothing else of the page
	void advancedGroup()
	{
		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		const auto advanced = [&page](const char* name) {
			return Configuration::UiMapping::flags(page.findChild<QWidget*>(QLatin1String(name)))
				.testFlag(Configuration::Property::Flag::Advanced);
		};
		QVERIFY(advanced("advancedSettingsGroupBox"));
		QVERIFY(advanced("computerMonitoringUpdateInterval") == false);
		QVERIFY(advanced("computerDoubleClickFeature") == false);
	}

	void colours_data()
	{
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QColor>("stored");
		QTest::addColumn<QColor>("shown");

		const auto background = QStringLiteral("computerMonitoringBackgroundColor");
		const auto text = QStringLiteral("computerMonitoringTextColor");
		QTest::newRow("background, default") << background << QStringLiteral("ComputerMonitoringBackgroundColor") << QColor()
											 << QColor(Qt::white);
		QTest::newRow("text, default") << text << QStringLiteral("ComputerMonitoringTextColor") << QColor() << QColor(Qt::black);
		QTest::newRow("background, configured") << background << QStringLiteral("ComputerMonitoringBackgroundColor")
												<< QColor(0x33, 0x66, 0x99) << QColor(0x33, 0x66, 0x99);
		QTest::newRow("text, configured") << text << QStringLiteral("ComputerMonitoringTextColor") << QColor(0xff, 0xcc, 0x00)
										  << QColor(0xff, 0xcc, 0x00);
	}

	// The colour buttons show their colour under the application's style sheet, named on the button, and
	// the colour dialog edits it.
	void colours()
	{
		QFETCH(QString, button);
		QFETCH(QString, key);
		QFETCH(QColor, stored);
		QFETCH(QColor, shown);

		const auto group = QStringLiteral("Master");
		auto& config = TalvoCore::config();
		if (stored.isValid())
		{
			config.setValue(key, stored, group);
		}
		else
		{
			config.removeValue(key, group);
		}

		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();
		page.show();
		QVERIFY(QTest::qWaitForWindowExposed(&page));
		auto* colourButton = page.findChild<QPushButton*>(button);
		QVERIFY(colourButton);

		// the colour most of the button is painted in, its name aside
		const auto painted = [colourButton]() {
			const auto image = colourButton->grab().toImage();
			QHash<QRgb, int> counts;
			for (int y = 0; y < image.height(); ++y)
			{
				for (int x = 0; x < image.width(); ++x)
				{
					++counts[image.pixel(x, y) | 0xff000000];
				}
			}
			QRgb most = 0;
			for (auto it = counts.cbegin(); it != counts.cend(); ++it)
			{
				if (it.value() > counts.value(most))
				{
					most = it.key();
				}
			}
			return QColor(most);
		};
		QCOMPARE(painted(), shown);
		QCOMPARE(colourButton->text(), shown.name());

		const QColor picked(0x2e, 0x8b, 0x57);
		QColor initial;
		ModalDialogAnswerer answerer([&initial, picked](QDialog* dialog) {
			auto* colourDialog = qobject_cast<QColorDialog*>(dialog);
			if (colourDialog)
			{
				initial = colourDialog->currentColor();
				colourDialog->setCurrentColor(picked);
			}
			return colourDialog != nullptr;
		});
		colourButton->click();
		QCOMPARE(answerer.takeDialogs().size(), 1);
		QCOMPARE(initial, shown);
		QCOMPARE(config.value(key, group).value<QColor>(), picked);
		QCOMPARE(painted(), picked);
		QCOMPARE(colourButton->text(), picked.name());
		config.removeValue(key, group);
	}

	// with TALVO_CONFIGURATOR_PAGE_SHOTS naming a directory, PNGs of the page's three tabs go there
	void screenshots()
	{
		const auto directory = qEnvironmentVariable("TALVO_CONFIGURATOR_PAGE_SHOTS");
		if (directory.isEmpty())
		{
			QSKIP("TALVO_CONFIGURATOR_PAGE_SHOTS names no directory");
		}
		TalvoCore::config().setDisabledFeatures({ScreenGuardUid});
		MasterConfigurationPage page;
		page.initWidgetsFromProperties();
		page.show();
		QVERIFY(QTest::qWaitForWindowExposed(&page));
		auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
		for (int tab = 0; tab < tabs->count(); ++tab)
		{
			tabs->setCurrentIndex(tab);
			QVERIFY(page.grab().save(directory + QStringLiteral("/master-page-%1.png").arg(tab + 1)));
		}
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_MasterConfigurationPage, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_MasterConfigurationPage.moc"
