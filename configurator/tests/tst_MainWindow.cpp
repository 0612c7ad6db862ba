// The configurator's window as an administrator uses it: Apply, Reset, reset configuration, export and
// import, the close guard, the view modes over its own and plugin pages, every message box answered.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>

#include <optional>

#include <sys/stat.h>

#include "ConfigurationJsonStore.h"
#include "ConfigurationPage.h"
#include "ConfigurationPagePluginInterface.h"
#include "ConfigurationUiMapping.h"
#include "FakeSystemctl.h"
#include "MainWindow.h"
#include "ModalDialogAnswerer.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"

namespace {

using Flag = Configuration::Property::Flag;
using Flags = Configuration::Property::Flags;

const auto ForeignVncServerUid = QStringLiteral("{67dfc1c1-8f37-4539-a298-16e74e34fd8b}");

constexpr int CliTimeout = 60000;

// A page with one widget per view-mode flag.
class TestPage : public ConfigurationPage
{
	Q_OBJECT
public:
	TestPage(const QString& title, Flags flags)
	{
		setWindowTitle(title);
		Configuration::UiMapping::setFlags(this, flags);
		for (const auto& [name, flag] : {std::pair{"standardWidget", Flag::Standard}, std::pair{"advancedWidget", Flag::Advanced},
										 std::pair{"hiddenWidget", Flag::Hidden}})
		{
			auto* widget = new QCheckBox(QString::fromLatin1(name), this);
			widget->setObjectName(QString::fromLatin1(name));
			Configuration::UiMapping::setFlags(widget, flag);
		}
	}

	void initWidgetsFromProperties() override {}
	void bindWidgetsToProperties() override {}
	void applySettings() override {}
};

class TestPagePlugin : public QObject, PluginInterface, ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_INTERFACES(PluginInterface ConfigurationPagePluginInterface)
public:
	TestPagePlugin(const QString& uid, const QString& title, Flags pageFlags, bool providesPage) :
		m_uid(uid), m_title(title), m_pageFlags(pageFlags), m_providesPage(providesPage)
	{
	}

	Plugin::Uid uid() const override { return Plugin::Uid(m_uid); }
	QVersionNumber version() const override { return QVersionNumber(1, 0); }
	QString name() const override { return m_title; }
	QString description() const override { return m_title; }
	QString vendor() const override { return QStringLiteral("Test"); }
	QString copyright() const override { return QStringLiteral("Test"); }

	ConfigurationPage* newConfigurationPage() override
	{
		return m_providesPage ? new TestPage(m_title, m_pageFlags) : nullptr;
	}

private:
	const QString m_uid;
	const QString m_title;
	const Flags m_pageFlags;
	const bool m_providesPage;
};

template<class T>
T* child(const QObject* parent, const char* name)
{
	auto* object = parent->findChild<T*>(QString::fromLatin1(name));
	if (object == nullptr)
	{
		qWarning() << "no widget" << name;
	}
	return object;
}

QAbstractButton* button(const MainWindow& window, QDialogButtonBox::StandardButton which)
{
	return child<QDialogButtonBox>(&window, "buttonBox")->button(which);
}

QSettings storedSettings()
{
	return QSettings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Quessa Ixo"), QStringLiteral("Lumeno"));
}

// the running configuration as a freshly started program reads it
void reloadRunningConfiguration()
{
	auto& config = TalvoCore::config();
	const auto keys = config.data().keys();
	for (const auto& key : keys)
	{
		config.removeValue(key, {});
	}
	config.store()->load(&config);
}

// The row of the page with that title; the plugins beside the tests have pages of their own too.
int rowOf(const QListWidget* selector, const QString& title)
{
	for (int row = 0; row < selector->count(); ++row)
	{
		if (selector->item(row)->text() == title)
		{
			return row;
		}
	}
	return -1;
}



// what talvo-cli reads from the system store
QByteArray cliValue(const ConfigurationTestEnvironment* environment, const QString& key)
{
	QProcess cli;
	auto processEnvironment = QProcessEnvironment::systemEnvironment();
	processEnvironment.insert(QStringLiteral("XDG_CONFIG_DIRS"), environment->systemSettingsPath());
	processEnvironment.remove(QStringLiteral("TALVO_LOG_LEVEL"));
	cli.setProcessEnvironment(processEnvironment);
	cli.start(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli"),
			  {QStringLiteral("config"), QStringLiteral("get"), key});
	if (cli.waitForFinished(CliTimeout) == false || cli.exitCode() != 0)
	{
		qWarning() << "talvo-cli config get" << key << "failed:" << cli.readAllStandardError();
		return {};
	}
	return cli.readAllStandardOutput().trimmed();
}

QString boxes(const QList<ModalDialogAnswerer::MessageBox>& boxes)
{
	QStringList texts;
	for (const auto& box : boxes)
	{
		texts.append(QStringLiteral("%1|%2|%3").arg(box.title, box.text).arg(int(box.icon)));
	}
	return texts.join(QLatin1Char('\n'));
}

QString box(const QString& title, const QString& text, QMessageBox::Icon icon)
{
	return QStringLiteral("%1|%2|%3").arg(title, text).arg(int(icon));
}

// Paints a view's rows with the view's own delegate and notes the options the view paints each row with.
class PaintRecorder : public QAbstractItemDelegate
{
public:
	explicit PaintRecorder(QAbstractItemDelegate* delegate) :
		m_delegate(delegate)
	{
	}

	void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
	{
		m_options.insert(index.row(), option);
		m_delegate->paint(painter, option, index);
	}

	QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
	{
		return m_delegate->sizeHint(option, index);
	}

	std::optional<QStyleOptionViewItem> option(int row) const
	{
		const auto found = m_options.constFind(row);
		return found == m_options.cend() ? std::nullopt : std::optional(*found);
	}

private:
	QAbstractItemDelegate* const m_delegate;
	mutable QHash<int, QStyleOptionViewItem> m_options;
};

// The texts of the rows that the view does not show in full. A row painted as the view paints it, cut to
// what the viewport shows of it, must look like the same row painted with all the room it could want, and
// the roomy one must show nothing beyond that part.
QStringList rowsCut(QAbstractItemView* view, int column)
{
	auto* delegate = view->itemDelegate();
	PaintRecorder recorder(delegate);
	view->setItemDelegate(&recorder);

	QStringList cut;
	for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
	{
		const auto index = view->model()->index(row, column, view->rootIndex());
		view->scrollTo(index);
		view->viewport()->repaint();
		const auto painted = recorder.option(row);
		if (painted.has_value() == false)
		{
			cut.append(index.data().toString() + QStringLiteral(" (not painted)"));
			continue;
		}

		const auto rect = painted->rect;
		const auto shownWidth = qMin(rect.right(), view->viewport()->width() - 1) - rect.left() + 1;
		const auto paint = [delegate, &painted, &index](int width) {
			// the frames of a selected or focused row follow its width: only the row's contents count
			auto option = *painted;
			option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
			option.rect = QRect(0, 0, width, painted->rect.height());
			QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
			image.fill(Qt::white);
			QPainter painter(&image);
			delegate->paint(&painter, option, index);
			return image;
		};
		const auto shown = paint(rect.width()).copy(0, 0, shownWidth, rect.height());
		const auto roomy = paint(4 * rect.width() + view->fontMetrics().horizontalAdvance(index.data().toString()));

		auto showsInFull = shownWidth > 0 && shown == roomy.copy(0, 0, shownWidth, rect.height());
		for (int y = 0; showsInFull && y < roomy.height(); ++y)
		{
			const auto background = roomy.pixel(roomy.width() - 1, y);
			for (int x = shownWidth; showsInFull && x < roomy.width(); ++x)
			{
				showsInFull = roomy.pixel(x, y) == background;
			}
		}
		if (showsInFull == false)
		{
			cut.append(index.data().toString());
		}
	}

	view->setItemDelegate(delegate);
	return cut;
}

int fileMode(const QString& path)
{
	struct stat status{};
	return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

}


class tst_MainWindow : public QObject
{
	Q_OBJECT
public:
	explicit tst_MainWindow(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_systemctl.isValid());
		auto& plugins = TalvoCore::pluginManager();
		for (auto* plugin : {new TestPagePlugin(QStringLiteral("{a1b2c3d4-0000-4000-8000-000000000001}"), QStringLiteral("Standard page"), Flag::Standard, true),
							 new TestPagePlugin(QStringLiteral("{a1b2c3d4-0000-4000-8000-000000000002}"), QStringLiteral("Advanced page"), Flag::Advanced, true),
							 new TestPagePlugin(QStringLiteral("{a1b2c3d4-0000-4000-8000-000000000003}"), QStringLiteral("No page"), Flag::Standard, false)})
		{
			plugin->setParent(this);
			plugins.registerExtraPluginInterface(plugin);
		}
	}

	void init()
	{
		m_systemctl.setServiceRegistered(false);
		m_systemctl.setExitCode(QStringLiteral("is-active"), 3);
		QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_environment->systemSettingsPath());
		auto settings = storedSettings();
		settings.clear();
		settings.sync();
		reloadRunningConfiguration();
	}

	void pagesAndRows()
	{
		MainWindow window;
		QCOMPARE(window.windowTitle(), QStringLiteral("Lumeno Settings 1.0.0"));

		auto* selector = child<QListWidget>(&window, "pageSelector");
		auto* pages = child<QStackedWidget>(&window, "configPages");
		QStringList rows;
		for (int row = 0; row < selector->count(); ++row)
		{
			rows.append(selector->item(row)->text());
		}
		// the own pages first, then one row for each plugin page; a plugin without a page has no row
		QCOMPARE(rows.mid(0, 4), (QStringList{QStringLiteral("General"), QStringLiteral("Service"), QStringLiteral("Master"),
											  QStringLiteral("Access control")}));
		const QStringList icons{QStringLiteral("configure-shortcuts"), QStringLiteral("application-x-sharedlib"),
								QStringLiteral("application-x-ms-dos-executable"), QStringLiteral("network-vpn")};
		for (int row = 0; row < icons.size(); ++row)
		{
			const QIcon expected(QStringLiteral(":/configurator/%1.png").arg(icons[row]));
			QVERIFY2(expected.isNull() == false, qPrintable(icons[row]));
			QCOMPARE(selector->item(row)->icon().pixmap(48).toImage(), expected.pixmap(48).toImage());
			QCOMPARE(selector->item(row)->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
		}
		QCOMPARE(rows.count(QStringLiteral("Standard page")), 1);
		QCOMPARE(rows.count(QStringLiteral("Advanced page")), 1);
		QVERIFY(rows.contains(QStringLiteral("No page")) == false);
		const auto standardRow = rowOf(selector, QStringLiteral("Standard page"));
		const auto advancedRow = rowOf(selector, QStringLiteral("Advanced page"));
		QCOMPARE(pages->count(), selector->count());
		QCOMPARE(pages->widget(0)->objectName(), QStringLiteral("generalConfigurationPage"));
		QCOMPARE(pages->widget(1)->objectName(), QStringLiteral("serviceConfigurationPage"));
		QCOMPARE(pages->widget(2)->objectName(), QStringLiteral("masterConfigurationPage"));
		QCOMPARE(pages->widget(3)->objectName(), QStringLiteral("accessControlPage"));
		selector->setCurrentRow(3);
		QCOMPARE(pages->currentIndex(), 3);
		QCOMPARE(pages->widget(advancedRow)->windowTitle(), QStringLiteral("Advanced page"));
		QCOMPARE(selector->item(advancedRow)->data(Qt::UserRole).value<QObject*>(), pages->widget(advancedRow));
		QCOMPARE(selector->item(0)->data(Qt::UserRole).value<QObject*>(), nullptr);

		selector->setCurrentRow(standardRow);
		QCOMPARE(pages->currentIndex(), standardRow);

		// nothing changed yet
		QVERIFY(window.isConfigurationChanged() == false);
		QVERIFY(button(window, QDialogButtonBox::Apply)->isEnabled() == false);
		QVERIFY(button(window, QDialogButtonBox::Reset)->isEnabled() == false);
	}

	// The value reaches the system store, where talvo-cli reads it.
	void applySaves()
	{
		MainWindow window;
		child<QComboBox>(&window, "logLevel")->setCurrentIndex(5);
		QVERIFY(window.isConfigurationChanged());
		QVERIFY(button(window, QDialogButtonBox::Apply)->isEnabled());

		ModalDialogAnswerer answerer;
		button(window, QDialogButtonBox::Apply)->click();
		QCOMPARE(boxes(answerer.takeMessageBoxes()), QString());
		QVERIFY(window.isConfigurationChanged() == false);
		QVERIFY(button(window, QDialogButtonBox::Apply)->isEnabled() == false);
		QCOMPARE(storedSettings().value(QStringLiteral("Logging/LogLevel")).toInt(), 5);

		QCOMPARE(cliValue(m_environment, QStringLiteral("Logging/LogLevel")), QByteArrayLiteral("5"));
	}

	// The master and access-control pages show the stored values without marking the window changed,
	// their edits reach the system store on Apply, and Reset shows the stored rules again.
	void masterAndAccessControlPages()
	{
		auto settings = storedSettings();
		settings.setValue(QStringLiteral("Master/HideLocalComputer"), true);
		settings.setValue(QStringLiteral("AccessControl/AccessRestrictedToUserGroups"), true);
		settings.sync();
		reloadRunningConfiguration();

		MainWindow window;
		auto* hideLocalComputer = child<QCheckBox>(&window, "hideLocalComputer");
		QVERIFY(hideLocalComputer->isChecked());
		QVERIFY(child<QRadioButton>(&window, "isAccessRestrictedToUserGroups")->isChecked());
		// other pages have boxes of that name too
		QVERIFY(child<QWidget>(child<QWidget>(&window, "accessControlPage"), "groupBox_2")->isEnabled() == false);
		QVERIFY(window.isConfigurationChanged() == false);

		hideLocalComputer->click();
		auto* features = child<QListWidget>(&window, "allFeaturesListWidget");
		QVERIFY(features->count() > 0);
		features->item(0)->setSelected(true);
		const auto feature = features->item(0)->data(Qt::UserRole).toString();
		child<QToolButton>(&window, "disableFeatureButton")->click();

		child<QRadioButton>(&window, "isAccessControlRulesProcessingEnabled")->click();
		for (const auto* name : {"First", "Second"})
		{
			ModalDialogAnswerer editor([name](QDialog* dialog) {
				dialog->findChild<QLineEdit*>(QStringLiteral("ruleNameLineEdit"))->setText(QString::fromLatin1(name));
				dialog->findChild<QCheckBox*>(QStringLiteral("isLocalHostAccessCheckBox"))->setChecked(true);
				return true;
			});
			child<QPushButton>(&window, "addAccessControlRuleButton")->click();
			QCOMPARE(editor.takeDialogs().size(), 1);
		}
		QVERIFY(window.isConfigurationChanged());

		ModalDialogAnswerer answerer;
		button(window, QDialogButtonBox::Apply)->click();
		QCOMPARE(boxes(answerer.takeMessageBoxes()), QString());
		QVERIFY(window.isConfigurationChanged() == false);

		const auto rule = QStringLiteral(R"({"Action":1,"Description":"","IgnoreConditions":false,"InvertConditions":false,"Name":"%1",)"
										 R"("Parameters":[{"Argument":"","Condition":5,"Enabled":true,"Subject":0}]})");
		QCOMPARE(QString::fromUtf8(cliValue(m_environment, QStringLiteral("AccessControl/AccessControlRules"))),
				 QStringLiteral("[%1,%2]").arg(rule.arg(QStringLiteral("First")), rule.arg(QStringLiteral("Second"))));
		QCOMPARE(cliValue(m_environment, QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled")), QByteArrayLiteral("true"));
		QCOMPARE(cliValue(m_environment, QStringLiteral("AccessControl/AccessRestrictedToUserGroups")), QByteArrayLiteral("false"));
		QCOMPARE(cliValue(m_environment, QStringLiteral("Master/HideLocalComputer")), QByteArrayLiteral("false"));
		QVERIFY2(cliValue(m_environment, QStringLiteral("Features/DisabledFeatures")).contains(feature.toUtf8()), qPrintable(feature));

		// removed without saving, then back through Reset
		auto* rules = child<QListView>(&window, "accessControlRulesView");
		QCOMPARE(rules->model()->rowCount(), 2);
		rules->setCurrentIndex(rules->model()->index(0, 0));
		child<QPushButton>(&window, "removeAccessControlRule")->click();
		QCOMPARE(rules->model()->rowCount(), 1);
		QVERIFY(window.isConfigurationChanged());
		button(window, QDialogButtonBox::Reset)->click();
		QCOMPARE(rules->model()->rowCount(), 2);
		QCOMPARE(rules->model()->index(0, 0).data().toString(), QStringLiteral("First"));
		QVERIFY(window.isConfigurationChanged() == false);
	}

	// every page acts on the saved settings: the service page offers a restart of the running service
	void applyOffersRestart()
	{
		m_systemctl.setExitCode(QStringLiteral("is-active"), 0);
		MainWindow window;
		child<QCheckBox>(&window, "localConnectOnly")->setChecked(true);

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::No);
		button(window, QDialogButtonBox::Apply)->click();

		const auto shown = answerer.takeMessageBoxes();
		QCOMPARE(shown.size(), 1);
		QCOMPARE(shown[0].title, QStringLiteral("Restart Lumeno Service"));
		QVERIFY(storedSettings().value(QStringLiteral("Network/LocalConnectOnly")).toBool());
		QVERIFY(window.isConfigurationChanged() == false);
		for (const auto& call : m_systemctl.calls())
		{
			QVERIFY2(call.startsWith(QLatin1String("stop")) == false && call.startsWith(QLatin1String("start")) == false,
					 qPrintable(call));
		}
	}

	void aboutDialog()
	{
		MainWindow window;
		ModalDialogAnswerer answerer;
		window.findChild<QAction*>(QStringLiteral("actionAboutTalvo"))->trigger();
		// the about dialog came, and the answerer closed it
		QCOMPARE(answerer.unexpectedDialogs(), 1);
		QCOMPARE(answerer.takeMessageBoxes().size(), 0);
	}

	void applyFails_data()
	{
		QTest::addColumn<bool>("storeWritable");
		QTest::addColumn<QString>("message");
		QTest::addColumn<bool>("changedAfterwards");

		// saved, but the service's start mode was refused
		QTest::newRow("applying fails") << true << QStringLiteral("Could not modify the autostart property for the Lumeno Service.") << false;
		QTest::newRow("store not writable") << false << QStringLiteral("Configuration is not writable. Please check your permissions!") << true;
	}

	void applyFails()
	{
		QFETCH(bool, storeWritable);
		QFETCH(QString, message);
		QFETCH(bool, changedAfterwards);

		MainWindow window;
		child<QComboBox>(&window, "logLevel")->setCurrentIndex(4);

		m_systemctl.setServiceRegistered(true);
		m_systemctl.setExitCode(QStringLiteral("enable"), 1);
		QTemporaryDir blocked;
		if (storeWritable == false)
		{
			// a settings folder below a plain file can never be made, not even by root
			QFile blocker(blocked.filePath(QStringLiteral("file")));
			QVERIFY(blocker.open(QFile::WriteOnly));
			QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, blocker.fileName() + QStringLiteral("/settings"));
		}

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		// the manager's line and the window's
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(message)));
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(message)));
		button(window, QDialogButtonBox::Apply)->click();

		QCOMPARE(boxes(answerer.takeMessageBoxes()), box(QStringLiteral("Lumeno Settings"), message, QMessageBox::Critical));
		QCOMPARE(window.isConfigurationChanged(), changedAfterwards);
		QCOMPARE(button(window, QDialogButtonBox::Apply)->isEnabled(), changedAfterwards);

		QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_environment->systemSettingsPath());
		QCOMPARE(storedSettings().value(QStringLiteral("Logging/LogLevel")).isValid(), storeWritable);
	}

	// Reset shows the stored state again, the session mode of two keys included.
	void resetRestoresStoredValues_data()
	{
		QTest::addColumn<QString>("stored");
		QTest::addColumn<QString>("selected");

		for (const auto* stored : {"local", "active", "multi"})
		{
			for (const auto* selected : {"local", "active", "multi"})
			{
				if (qstrcmp(stored, selected) != 0)
				{
					QTest::addRow("%s stored, %s selected", stored, selected) << QString::fromLatin1(stored) << QString::fromLatin1(selected);
				}
			}
		}
	}

	void resetRestoresStoredValues()
	{
		QFETCH(QString, stored);
		QFETCH(QString, selected);

		auto settings = storedSettings();
		settings.setValue(QStringLiteral("Service/ActiveSession"), stored == QLatin1String("active"));
		settings.setValue(QStringLiteral("Service/MultiSession"), stored == QLatin1String("multi"));
		settings.setValue(QStringLiteral("Network/TalvoServerPort"), 12100);
		settings.sync();
		reloadRunningConfiguration();

		MainWindow window;
		const auto radio = [&window](const QString& mode) {
			return window.findChild<QRadioButton*>(mode + QStringLiteral("SessionModeEnabled"));
		};
		QVERIFY(radio(stored)->isChecked());

		radio(selected)->click();
		child<QSpinBox>(&window, "talvoServerPort")->setValue(12200);
		QVERIFY(radio(selected)->isChecked());
		QVERIFY(window.isConfigurationChanged());

		button(window, QDialogButtonBox::Reset)->click();
		QVERIFY(radio(stored)->isChecked());
		QVERIFY(radio(selected)->isChecked() == false);
		QCOMPARE(child<QSpinBox>(&window, "talvoServerPort")->value(), 12100);
		QCOMPARE(child<QSpinBox>(&window, "maximumSessionCount")->isEnabled(), stored == QLatin1String("multi"));
		QCOMPARE(TalvoCore::config().activeSessionModeEnabled(), stored == QLatin1String("active"));
		QCOMPARE(TalvoCore::config().multiSessionModeEnabled(), stored == QLatin1String("multi"));
		QVERIFY(window.isConfigurationChanged() == false);
		QVERIFY(button(window, QDialogButtonBox::Apply)->isEnabled() == false);
	}

	// The foreign VNC server's widget shows the reloaded values too.
	void resetRefillsVncServerWidget()
	{
		auto settings = storedSettings();
		settings.setValue(QStringLiteral("VncServer/Plugin"), ForeignVncServerUid);
		settings.setValue(QStringLiteral("ForeignVncServer/ServerPort"), 5901);
		settings.sync();
		reloadRunningConfiguration();

		MainWindow window;
		// the service page's, as the LDAP page has a field of that name too
		const auto* servicePage = child<QWidget>(&window, "serviceConfigurationPage");
		auto* port = child<QSpinBox>(servicePage, "serverPort");
		QCOMPARE(port->value(), 5901);
		port->setValue(5999);
		QCOMPARE(TalvoCore::config().value(QStringLiteral("ServerPort"), QStringLiteral("ForeignVncServer")).toInt(), 5999);

		button(window, QDialogButtonBox::Reset)->click();
		QCOMPARE(child<QSpinBox>(servicePage, "serverPort")->value(), 5901);
	}

	void saveToFile_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("written");
		QTest::addColumn<bool>("exists");

		QTest::newRow("no extension") << QStringLiteral("x") << QStringLiteral("x.json") << false;
		QTest::newRow("extension in other case") << QStringLiteral("x.JSON") << QStringLiteral("x.JSON") << false;
		QTest::newRow("other extension") << QStringLiteral("x.txt") << QStringLiteral("x.txt.json") << false;
		QTest::newRow("file readable by all replaced") << QStringLiteral("y.json") << QStringLiteral("y.json") << true;
	}

	void saveToFile()
	{
		QFETCH(QString, name);
		QFETCH(QString, written);
		QFETCH(bool, exists);

		QTemporaryDir directory;
		if (exists)
		{
			QFile file(directory.filePath(written));
			QVERIFY(file.open(QFile::WriteOnly));
			QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
		}

		MainWindow window;
		child<QSpinBox>(&window, "talvoServerPort")->setValue(12345);

		ModalDialogAnswerer answerer;
		answerer.answerFileDialog(directory.filePath(name));
		answerer.answerMessageBox(QMessageBox::Yes);
		window.findChild<QAction*>(QStringLiteral("actionSaveSettings"))->trigger();
		QCOMPARE(answerer.takeFileDialogs(), QStringList{QStringLiteral("Save settings to file")});

		const auto path = directory.filePath(written);
		QCOMPARE(fileMode(path), 0600);
		QFile file(path);
		QVERIFY(file.open(QFile::ReadOnly));
		QVERIFY(file.readAll().contains("\"TalvoServerPort\": 12345"));
		QCOMPARE(QDir(directory.path()).entryList(QDir::Files), QStringList{written});

		// the window is as changed as before, and nothing went to the system store
		QVERIFY(window.isConfigurationChanged());
		QVERIFY(button(window, QDialogButtonBox::Apply)->isEnabled());
		QVERIFY(storedSettings().contains(QStringLiteral("Network/TalvoServerPort")) == false);
	}

	void saveToUnwritableFile()
	{
		MainWindow window;
		QVERIFY(window.isConfigurationChanged() == false);

		// nobody creates files there, not even root
		const auto path = QStringLiteral("/proc/talvo-test-settings.json");
		ModalDialogAnswerer answerer;
		answerer.answerFileDialog(path);
		answerer.answerMessageBox(QMessageBox::Ok);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("could not create")));
		window.findChild<QAction*>(QStringLiteral("actionSaveSettings"))->trigger();

		QCOMPARE(boxes(answerer.takeMessageBoxes()),
				 box(QStringLiteral("Save settings to file"), QStringLiteral("Could not write the settings to the file %1.").arg(path),
					 QMessageBox::Critical));
		QVERIFY(window.isConfigurationChanged() == false);
	}

	void loadFromFile_data()
	{
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<bool>("changedBefore");
		QTest::addColumn<bool>("loaded");

		const auto valid = QByteArrayLiteral("{ \"Logging\": { \"LogLevel\": 5 }, \"Network\": { \"TalvoServerPort\": 12400 } }");
		QTest::newRow("valid") << valid << false << true;
		QTest::newRow("valid, with changes") << valid << true << true;
		QTest::newRow("damaged") << QByteArrayLiteral("{ \"Logging\": { \"LogLevel\": 5 ") << false << false;
		QTest::newRow("damaged, with changes") << QByteArrayLiteral("[ 1, 2 ]") << true << false;
		QTest::newRow("too large") << QByteArray() << false << false;
	}

	void loadFromFile()
	{
		QFETCH(QByteArray, content);
		QFETCH(bool, changedBefore);
		QFETCH(bool, loaded);

		QTemporaryDir directory;
		const auto path = directory.filePath(QStringLiteral("import.json"));
		if (content.isEmpty() == false)
		{
			QFile file(path);
			QVERIFY(file.open(QFile::WriteOnly));
			file.write(content);
		}
		else
		{
			QFile file(path);
			QVERIFY(file.open(QFile::WriteOnly));
			QVERIFY(file.resize(Configuration::JsonStore::MaximumFileSize + 1));
		}

		MainWindow window;
		if (changedBefore)
		{
			child<QCheckBox>(&window, "localConnectOnly")->setChecked(true);
		}
		QCOMPARE(window.isConfigurationChanged(), changedBefore);

		ModalDialogAnswerer answerer;
		answerer.answerFileDialog(path);
		answerer.answerMessageBox(QMessageBox::Ok);
		if (loaded == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(path)));
		}
		window.findChild<QAction*>(QStringLiteral("actionLoadSettings"))->trigger();
		QCOMPARE(answerer.takeFileDialogs(), QStringList{QStringLiteral("Load settings from file")});

		const auto shownLevel = child<QComboBox>(&window, "logLevel")->currentIndex();
		if (loaded)
		{
			QCOMPARE(boxes(answerer.takeMessageBoxes()), QString());
			QCOMPARE(shownLevel, 5);
			QCOMPARE(child<QSpinBox>(&window, "talvoServerPort")->value(), 12400);
			QVERIFY(window.isConfigurationChanged());
			// keys the file does not hold keep their running values
			QCOMPARE(child<QCheckBox>(&window, "localConnectOnly")->isChecked(), changedBefore);
		}
		else
		{
			QCOMPARE(boxes(answerer.takeMessageBoxes()),
					 box(QStringLiteral("Load settings from file"), QStringLiteral("Could not read the settings from the file %1.").arg(path),
						 QMessageBox::Critical));
			QCOMPARE(shownLevel, 3);
			QCOMPARE(TalvoCore::config().logLevel(), Logger::LogLevel::Warning);
			QCOMPARE(window.isConfigurationChanged(), changedBefore);
		}
		QCOMPARE(button(window, QDialogButtonBox::Apply)->isEnabled(), window.isConfigurationChanged());
		// nothing is saved before Apply
		QVERIFY(storedSettings().allKeys().isEmpty());
	}

	void closeGuard_data()
	{
		QTest::addColumn<bool>("changed");
		QTest::addColumn<QMessageBox::StandardButton>("answer");
		QTest::addColumn<bool>("closed");

		QTest::newRow("nothing changed") << false << QMessageBox::NoButton << true;
		QTest::newRow("changed, quit anyway") << true << QMessageBox::Yes << true;
		QTest::newRow("changed, stay") << true << QMessageBox::No << false;
	}

	void closeGuard()
	{
		QFETCH(bool, changed);
		QFETCH(QMessageBox::StandardButton, answer);
		QFETCH(bool, closed);

		MainWindow window;
		window.show();
		if (changed)
		{
			child<QCheckBox>(&window, "localConnectOnly")->setChecked(true);
		}

		ModalDialogAnswerer answerer;
		if (answer != QMessageBox::NoButton)
		{
			answerer.answerMessageBox(answer);
		}
		window.findChild<QAction*>(QStringLiteral("actionQuit"))->trigger();

		const auto shown = answerer.takeMessageBoxes();
		QCOMPARE(boxes(shown), changed ? box(QStringLiteral("Unsaved settings"), QStringLiteral("There are unsaved settings. Quit anyway?"),
											 QMessageBox::Question) : QString());
		if (changed)
		{
			QCOMPARE(shown.first().defaultButton, QMessageBox::NoButton);
		}
		QCOMPARE(window.isVisible(), closed == false);
		QCOMPARE(answerer.unexpectedDialogs(), 0);
	}

	// A fresh installation has stored less than the running configuration holds.
	void freshInstallationStartsChanged()
	{
		TalvoCore::config().setInstallationID(QStringLiteral("fresh"));
		MainWindow window;
		QVERIFY(window.isConfigurationChanged());
		QVERIFY(button(window, QDialogButtonBox::Apply)->isEnabled());
	}

	void resetConfiguration_data()
	{
		QTest::addColumn<QMessageBox::StandardButton>("answer");
		QTest::newRow("no") << QMessageBox::No;
		QTest::newRow("yes") << QMessageBox::Yes;
	}

	void resetConfiguration()
	{
		QFETCH(QMessageBox::StandardButton, answer);

		auto settings = storedSettings();
		settings.setValue(QStringLiteral("Network/TalvoServerPort"), 12500);
		settings.sync();
		reloadRunningConfiguration();

		MainWindow window;
		child<QCheckBox>(&window, "localConnectOnly")->setChecked(true);

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(answer);
		window.findChild<QAction*>(QStringLiteral("actionResetConfiguration"))->trigger();

		const auto shown = answerer.takeMessageBoxes();
		QCOMPARE(boxes(shown), box(QStringLiteral("Reset configuration"),
								   QStringLiteral("Do you really want to reset the local configuration and revert all settings to their defaults?"),
								   QMessageBox::Warning));
		QCOMPARE(shown.first().defaultButton, QMessageBox::No);

		settings.sync();
		if (answer == QMessageBox::No)
		{
			QCOMPARE(settings.value(QStringLiteral("Network/TalvoServerPort")).toInt(), 12500);
			QCOMPARE(child<QSpinBox>(&window, "talvoServerPort")->value(), 12500);
			QVERIFY(child<QCheckBox>(&window, "localConnectOnly")->isChecked());
			QVERIFY(window.isConfigurationChanged());
		}
		else
		{
			QVERIFY(settings.allKeys().isEmpty());
			QCOMPARE(child<QSpinBox>(&window, "talvoServerPort")->value(), 11100);
			QVERIFY(child<QCheckBox>(&window, "localConnectOnly")->isChecked() == false);
			QVERIFY(window.isConfigurationChanged() == false);
		}
	}

	void viewModes()
	{
		MainWindow window;
		window.show();
		auto* selector = child<QListWidget>(&window, "pageSelector");
		auto* pages = child<QStackedWidget>(&window, "configPages");
		auto* standardAction = window.findChild<QAction*>(QStringLiteral("viewModeStandard"));
		auto* advancedAction = window.findChild<QAction*>(QStringLiteral("viewModeAdvanced"));
		QVERIFY(standardAction->isChecked());

		const auto hidden = [&window](const char* name) { return child<QWidget>(&window, name)->isHidden(); };
		const auto pageHidden = [pages](int row, const char* name) { return child<QWidget>(pages->widget(row), name)->isHidden(); };
		const auto standardRow = rowOf(selector, QStringLiteral("Standard page"));
		const auto advancedRow = rowOf(selector, QStringLiteral("Advanced page"));
		QVERIFY(standardRow > 3 && advancedRow > 3);

		// Standard
		for (const auto* name : {"isTrayIconHidden", "serverConnectionLimit", "serverConnectionLimitLabel", "autostartService",
								 "networkPortNumbersGroupBox", "miscSettingsGroupBox", "sessionMetaDataGroupBox",
								 "logFileSizeLimitEnabled", "logFileSizeLimit", "logFileRotationEnabled", "logFileRotationCount",
								 "logToStdErr", "logToSystem", "advancedSettingsGroupBox"})
		{
			QVERIFY2(hidden(name), name);
		}
		for (const auto* name : {"serviceState", "startService", "stopService", "failedAuthenticationNotificationsEnabled",
								 "vncServerPlugin", "logFileDirectory", "logLevel", "clearLogFiles", "uiLanguage"})
		{
			QVERIFY2(hidden(name) == false, name);
		}
		QVERIFY(selector->item(standardRow)->isHidden() == false);
		QVERIFY(selector->item(advancedRow)->isHidden());
		QVERIFY(pageHidden(standardRow, "standardWidget") == false);
		QVERIFY(pageHidden(standardRow, "advancedWidget"));
		QVERIFY(pageHidden(standardRow, "hiddenWidget"));

		// Advanced shows what is flagged Advanced, never what is flagged Hidden only
		advancedAction->trigger();
		for (const auto* name : {"isTrayIconHidden", "networkPortNumbersGroupBox", "logToSystem", "serverConnectionLimitLabel",
								 "advancedSettingsGroupBox"})
		{
			QVERIFY2(hidden(name) == false, name);
		}
		QVERIFY(selector->item(advancedRow)->isHidden() == false);
		QVERIFY(pageHidden(standardRow, "advancedWidget") == false);
		QVERIFY(pageHidden(standardRow, "hiddenWidget"));

		// the current Advanced page goes, and row 0 comes, in the Standard view
		selector->setCurrentRow(advancedRow);
		QCOMPARE(pages->currentIndex(), advancedRow);
		standardAction->trigger();
		QVERIFY(selector->item(advancedRow)->isHidden());
		QCOMPARE(selector->currentRow(), 0);
		QCOMPARE(pages->currentIndex(), 0);
		QVERIFY(hidden("isTrayIconHidden"));
	}

	// At the window's default size every page name and every entry of every page's popups reads in full.
	void textsReadableInFull()
	{
		MainWindow window;
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		// every row and every widget
		window.findChild<QAction*>(QStringLiteral("viewModeAdvanced"))->trigger();
		auto* selector = child<QListWidget>(&window, "pageSelector");
		auto* pages = child<QStackedWidget>(&window, "configPages");

		const auto rowsCutOff = rowsCut(selector, 0);
		QVERIFY2(rowsCutOff.isEmpty(), qPrintable(rowsCutOff.join(QStringLiteral(", "))));

		QStringList cut;
		for (int row = 0; row < selector->count(); ++row)
		{
			selector->setCurrentRow(row);
			const auto comboBoxes = pages->widget(row)->findChildren<QComboBox*>();
			for (auto* comboBox : comboBoxes)
			{
				if (comboBox->isVisible() == false || comboBox->count() == 0)
				{
					continue;
				}
				comboBox->showPopup();
				QVERIFY(QTest::qWaitForWindowExposed(comboBox->view()->window()));
				for (const auto& text : rowsCut(comboBox->view(), comboBox->modelColumn()))
				{
					cut.append(comboBox->objectName() + QLatin1Char(':') + text);
				}
				comboBox->hidePopup();
			}
		}
		QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
	}

	// The ldap plugin's page is listed by its title, and the standard view hides its query timeout row.
	void ldapPage()
	{
		MainWindow window;
		window.show();
		auto* selector = child<QListWidget>(&window, "pageSelector");
		auto* pages = child<QStackedWidget>(&window, "configPages");
		const auto row = rowOf(selector, QStringLiteral("LDAP/AD"));
		QVERIFY(row > 1);
		QVERIFY(selector->item(row)->icon().isNull() == false);
		QVERIFY(selector->item(row)->isHidden() == false);
		auto* page = pages->widget(row);
		QCOMPARE(page->objectName(), QStringLiteral("LdapConfigurationPage"));
		selector->setCurrentRow(row);

		const auto hidden = [page](const char* name) { return child<QWidget>(page, name)->isHidden(); };
		QVERIFY(hidden("queryTimeout"));
		QVERIFY(hidden("queryTimeoutLabel"));
		QVERIFY(hidden("serverHost") == false);

		window.findChild<QAction*>(QStringLiteral("viewModeAdvanced"))->trigger();
		QVERIFY(hidden("queryTimeout") == false);
		QVERIFY(hidden("queryTimeoutLabel") == false);

		window.findChild<QAction*>(QStringLiteral("viewModeStandard"))->trigger();
		QVERIFY(hidden("queryTimeout"));
		QVERIFY(hidden("queryTimeoutLabel"));
	}

	// Another plugin's widget comes with the view mode applied at once.
	void vncServerPluginChange()
	{
		MainWindow window;
		window.show();
		auto* plugins = child<QComboBox>(&window, "vncServerPlugin");
		const auto select = [plugins](const QString& description) {
			const auto index = plugins->findText(description);
			QVERIFY2(index >= 0, qPrintable(description));
			plugins->setCurrentIndex(index);
		};

		select(QStringLiteral("Foreign VNC server"));
		auto* foreignWidget = child<QWidget>(&window, "ForeignVncServerConfigurationWidget");
		QVERIFY(foreignWidget && foreignWidget->isHidden() == false);
		QCOMPARE(TalvoCore::config().vncServerPlugin(), QUuid(ForeignVncServerUid));

		select(QStringLiteral("Wayland VNC server (PipeWire/XDG Desktop Portal)"));
		QVERIFY(window.findChild<QWidget*>(QStringLiteral("ForeignVncServerConfigurationWidget")) == nullptr);
		auto* waylandWidget = child<QWidget>(&window, "PipeWireVncConfigurationWidget");
		QVERIFY(waylandWidget);
		QVERIFY(waylandWidget->isHidden());

		window.findChild<QAction*>(QStringLiteral("viewModeAdvanced"))->trigger();
		QVERIFY(waylandWidget->isHidden() == false);
	}

private:
	ConfigurationTestEnvironment* const m_environment;
	FakeSystemctl m_systemctl;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_MainWindow, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_MainWindow.moc"
