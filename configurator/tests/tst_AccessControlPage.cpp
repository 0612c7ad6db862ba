// The access-control page with its rule editor and rules test: rules as JSON after the editor, the test's
// verdicts, the mode buttons against their two keys, the authorised groups from the system's own groups
// (made by the test as root) and the rule moves.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "AccessControlPage.h"
#include "AccessControlRuleEditDialog.h"
#include "AccessControlRuleListModel.h"
#include "AccessControlRulesTestDialog.h"
#include "CliSandbox.h"
#include "HostAddress.h"
#include "ModalDialogAnswerer.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "NetworkObject.h"
#include "SandboxedTestMain.h"
#include "TestGroup.h"
#include "TestUser.h"
#include "ConfigurationStore.h"

namespace {

template<class T>
T* child(const QObject* parent, const QString& name)
{
	return parent->findChild<T*>(name);
}

QString rulesJson()
{
	return QString::fromUtf8(QJsonDocument(TalvoCore::config().accessControlRules()).toJson(QJsonDocument::Compact));
}

void setRulesJson(const QByteArray& json)
{
	TalvoCore::config().setAccessControlRules(QJsonDocument::fromJson(json).array());
}

// Fills the rule editor as a user would: "check:name" toggles a check box, "click:name" a radio button,
// "text:name=value" types into a line edit or editable combo box, "pick:name=text" picks a combo box item.
bool fillDialog(QDialog* dialog, const QStringList& steps)
{
	for (const auto& step : steps)
	{
		const auto kind = step.section(QLatin1Char(':'), 0, 0);
		const auto rest = step.section(QLatin1Char(':'), 1);
		const auto name = rest.section(QLatin1Char('='), 0, 0);
		const auto value = rest.section(QLatin1Char('='), 1);
		if (kind == QLatin1String("check"))
		{
			auto* box = child<QCheckBox>(dialog, name);
			if (box == nullptr)
			{
				return false;
			}
			box->toggle();
		}
		else if (kind == QLatin1String("click"))
		{
			auto* button = child<QRadioButton>(dialog, name);
			if (button == nullptr)
			{
				return false;
			}
			button->click();
		}
		else if (kind == QLatin1String("text"))
		{
			if (auto* edit = child<QLineEdit>(dialog, name))
			{
				edit->setText(value);
			}
			else if (auto* combo = child<QComboBox>(dialog, name))
			{
				combo->setCurrentText(value);
			}
			else
			{
				return false;
			}
		}
		else if (kind == QLatin1String("pick"))
		{
			auto* combo = child<QComboBox>(dialog, name);
			const auto index = combo ? combo->findText(value) : -1;
			if (index < 0)
			{
				return false;
			}
			combo->setCurrentIndex(index);
		}
		else
		{
			return false;
		}
	}
	return true;
}

const QString AllowedText = QStringLiteral("The access in the given scenario is allowed.");
const QString DeniedText = QStringLiteral("The access in the given scenario is denied.");
const QString AskText = QStringLiteral("The access in the given scenario needs permission of the logged on user.");
const QString NoRuleText = QStringLiteral("There is no matching rule with a valid action. The access is therefore denied.");

}


class tst_AccessControlPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		auto& config = TalvoCore::config();
		config.setAccessControlRules({});
		config.setAuthorizedUserGroups({});
		config.setAccessRestrictedToUserGroups(false);
		config.setAccessControlRulesProcessingEnabled(false);
		config.setUserGroupsBackend({});
	}

	void newRuleThroughEditor_data()
	{
		QTest::addColumn<QStringList>("steps");
		QTest::addColumn<QString>("json");

		const auto rule = [](const QString& parameters, const QString& head = QStringLiteral(R"("Action":1,"Description":"","IgnoreConditions":false,"InvertConditions":false,"Name":"T")")) {
			return QStringLiteral("[{%1,\"Parameters\":[%2]}]").arg(head, parameters);
		};
		const QStringList named{QStringLiteral("text:ruleNameLineEdit=T")};

		QTest::newRow("typed group, accessing user")
			<< named + QStringList{QStringLiteral("check:isMemberOfGroupCheckBox"),
								   QStringLiteral("text:groupsComboBox=cn=teachers,ou=Groups")}
			<< rule(QStringLiteral(R"({"Argument":"cn=teachers,ou=Groups","Condition":1,"Enabled":true,"Subject":1})"));
		QTest::newRow("group of the local user")
			<< named + QStringList{QStringLiteral("check:isMemberOfGroupCheckBox"),
								   QStringLiteral("pick:isMemberOfGroupSubjectComboBox=Local (logged on) user"),
								   QStringLiteral("text:groupsComboBox=staff")}
			<< rule(QStringLiteral(R"({"Argument":"staff","Condition":1,"Enabled":true,"Subject":3})"));
		QTest::newRow("location of the accessing computer")
			<< named + QStringList{QStringLiteral("check:isAtLocationCheckBox"), QStringLiteral("text:locationsComboBox=Room 1")}
			<< rule(QStringLiteral(R"({"Argument":"Room 1","Condition":3,"Enabled":true,"Subject":2})"));
		QTest::newRow("location of the local computer")
			<< named + QStringList{QStringLiteral("check:isAtLocationCheckBox"),
								   QStringLiteral("pick:isAtLocationSubjectComboBox=Local computer"),
								   QStringLiteral("text:locationsComboBox=Lab")}
			<< rule(QStringLiteral(R"({"Argument":"Lab","Condition":3,"Enabled":true,"Subject":4})"));

		const QList<QPair<const char*, int>> simpleConditions{
			{"hasCommonGroupsCheckBox", 2}, {"hasCommonLocationsCheckBox", 4}, {"isLocalHostAccessCheckBox", 5},
			{"isLocalUserAccessCheckBox", 6}, {"isSameUserAccessCheckBox", 7}, {"noUserLoggedOnCheckBox", 8},
			{"computerAlreadyBeingAccessed", 13}};
		for (const auto& [box, condition] : simpleConditions)
		{
			QTest::newRow(box) << named + QStringList{QStringLiteral("check:") + QLatin1String(box)}
							   << rule(QStringLiteral(R"({"Argument":"","Condition":%1,"Enabled":true,"Subject":0})").arg(condition));
		}

		// the subject and argument of an unchecked group condition are not stored
		QTest::newRow("unchecked group") << named + QStringList{QStringLiteral("text:groupsComboBox=staff")} << rule({});

		QTest::newRow("invert, description, deny")
			<< named + QStringList{QStringLiteral("text:ruleDescriptionLineEdit= spaced "),
								   QStringLiteral("check:invertConditionsCheckBox"), QStringLiteral("click:actionDenyRadioButton")}
			<< rule({}, QStringLiteral(R"("Action":2,"Description":" spaced ","IgnoreConditions":false,"InvertConditions":true,"Name":"T")"));
		// conditions stay stored under an ignoring rule, although their widgets are disabled
		QTest::newRow("ignore keeps conditions, ask")
			<< named + QStringList{QStringLiteral("check:isLocalHostAccessCheckBox"), QStringLiteral("check:ignoreConditionsCheckBox"),
								   QStringLiteral("click:actionAskForPermissionRadioButton")}
			<< rule(QStringLiteral(R"({"Argument":"","Condition":5,"Enabled":true,"Subject":0})"),
					QStringLiteral(R"("Action":3,"Description":"","IgnoreConditions":true,"InvertConditions":false,"Name":"T")"));
		QTest::newRow("none, empty name") << QStringList{QStringLiteral("click:actionNoneRadioButton")}
										  << rule({}, QStringLiteral(R"("Action":0,"Description":"","IgnoreConditions":false,"InvertConditions":false,"Name":"")"));
	}

	void newRuleThroughEditor()
	{
		QFETCH(QStringList, steps);
		QFETCH(QString, json);

		// the rule buttons work only in the rules mode
		TalvoCore::config().setAccessControlRulesProcessingEnabled(true);
		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		bool filled = false;
		bool freshForm = false;
		auto answerer = std::make_unique<ModalDialogAnswerer>([&](QDialog* dialog) {
			freshForm = child<QRadioButton>(dialog, QStringLiteral("actionAllowRadioButton"))->isChecked();
			for (const auto* name : {"isMemberOfGroupSubjectComboBox", "groupsComboBox", "isAtLocationSubjectComboBox", "locationsComboBox"})
			{
				freshForm = freshForm && child<QComboBox>(dialog, QLatin1String(name))->isEnabled() == false;
			}
			freshForm = freshForm && child<QComboBox>(dialog, QStringLiteral("isMemberOfGroupSubjectComboBox"))->currentIndex() == 0 &&
						child<QComboBox>(dialog, QStringLiteral("isAtLocationSubjectComboBox"))->currentIndex() == 0;
			filled = fillDialog(dialog, steps);
			return filled;
		});
		child<QPushButton>(&page, QStringLiteral("addAccessControlRuleButton"))->click();

		QVERIFY(filled);
		QVERIFY(freshForm);
		QCOMPARE(rulesJson(), json);
		QCOMPARE(answerer->takeDialogs().size(), 1);
		answerer.reset();

		// what the command line reads back from the saved configuration
		auto& config = TalvoCore::config();
		QVERIFY(config.store() && config.store()->flush(&config));
		const auto savedFile = QSettings(QSettings::NativeFormat, QSettings::SystemScope,
										 QCoreApplication::organizationName(), QCoreApplication::applicationName()).fileName();
		CliSandbox cli({QStringLiteral("linux-platform")});
		QVERIFY(cli.isValid());
		QFile::remove(cli.systemSettingsFile());
		QVERIFY(QFile::copy(savedFile, cli.systemSettingsFile()));
		const auto result = cli.run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("AccessControl/AccessControlRules")});
		QVERIFY2(result.finished && result.exitCode == 0, result.error.constData());
		QCOMPARE(QString::fromUtf8(result.output.trimmed()), json);

		// opening the stored rule again and accepting it unchanged keeps it as it is
		auto* view = child<QListView>(&page, QStringLiteral("accessControlRulesView"));
		view->setCurrentIndex(view->model()->index(0, 0));
		ModalDialogAnswerer unchanged([](QDialog*) { return true; });
		child<QPushButton>(&page, QStringLiteral("editAccessControlRuleButton"))->click();
		QCOMPARE(rulesJson(), json);
		QCOMPARE(view->currentIndex().row(), 0);
	}

	// cancelling changes nothing; conditions the form has no widget for survive an accepted edit
	void editKeepsWhatItCannotShow()
	{
		const QByteArray stored = R"([{"Action":1,"Description":"d","IgnoreConditions":false,"InvertConditions":false,"Name":"R","Parameters":[)"
								  R"({"Argument":"g","Condition":1,"Enabled":true,"Subject":3},)"
								  R"({"Argument":"","Condition":9,"Enabled":true,"Subject":0},)"
								  R"({"Argument":"","Condition":10,"Enabled":true,"Subject":0},)"
								  R"({"Argument":"x","Condition":11,"Enabled":true,"Subject":1},)"
								  R"({"Argument":"key","Condition":12,"Enabled":true,"Subject":0}]}])";
		setRulesJson(stored);
		const auto before = rulesJson();

		AccessControlRule rule(TalvoCore::config().accessControlRules().at(0));
		{
			AccessControlRuleEditDialog dialog(rule);
			QCOMPARE(child<QComboBox>(&dialog, QStringLiteral("isMemberOfGroupSubjectComboBox"))->currentText(),
					 QStringLiteral("Local (logged on) user"));
			QCOMPARE(child<QComboBox>(&dialog, QStringLiteral("groupsComboBox"))->currentText(), QStringLiteral("g"));
			QVERIFY(child<QComboBox>(&dialog, QStringLiteral("groupsComboBox"))->isEnabled());
			dialog.reject();
		}
		QCOMPARE(QString::fromUtf8(QJsonDocument(QJsonArray{rule.toJson()}).toJson(QJsonDocument::Compact)), before);

		{
			AccessControlRuleEditDialog dialog(rule);
			child<QLineEdit>(&dialog, QStringLiteral("ruleNameLineEdit"))->setText(QStringLiteral("S"));
			dialog.accept();
		}
		auto expected = before;
		expected.replace(QStringLiteral("\"Name\":\"R\""), QStringLiteral("\"Name\":\"S\""));
		QCOMPARE(QString::fromUtf8(QJsonDocument(QJsonArray{rule.toJson()}).toJson(QJsonDocument::Compact)), expected);
	}

	void rulesTest_data()
	{
		QTest::addColumn<QString>("accessingUser");
		QTest::addColumn<QString>("accessingComputer");
		QTest::addColumn<QString>("localUser");
		QTest::addColumn<QString>("connectedUsers");
		QTest::addColumn<QString>("result");

		const auto remote = QStringLiteral("192.0.2.1");
		QTest::newRow("logged on user") << "alice" << remote << "alice" << "" << AllowedText;
		QTest::newRow("already connected") << "alice" << remote << "bob" << "bob,alice" << DeniedText;
		QTest::newRow("from localhost") << "alice" << "127.0.0.1" << "bob" << "" << AskText;
		QTest::newRow("nothing applies") << "alice" << remote << "bob" << "bob" << NoRuleText;
		QTest::newRow("last of three with an empty one") << "b" << remote << "bob" << "a,,b" << DeniedText;
		QTest::newRow("empty user between commas") << "" << remote << "bob" << "a,,b" << NoRuleText;
		QTest::newRow("empty user after a trailing comma") << "" << remote << "" << "a," << NoRuleText;
		QTest::newRow("names are not trimmed") << "alice" << remote << "bob" << "bob, alice" << NoRuleText;
	}

	void rulesTest()
	{
		QFETCH(QString, accessingUser);
		QFETCH(QString, accessingComputer);
		QFETCH(QString, localUser);
		QFETCH(QString, connectedUsers);
		QFETCH(QString, result);

		// rule processing stays off: the test shows what the rules would decide
		setRulesJson(R"([{"Action":0,"IgnoreConditions":true,"Name":"disabled"},)"
					 R"({"Action":2,"Name":"connected","Parameters":[{"Condition":7,"Enabled":true}]},)"
					 R"({"Action":3,"Name":"local host","Parameters":[{"Condition":5,"Enabled":true}]},)"
					 R"({"Action":1,"Name":"same user","Parameters":[{"Condition":6,"Enabled":true}]}])");

		AccessControlRulesTestDialog dialog;
		dialog.show();
		child<QLineEdit>(&dialog, QStringLiteral("accessingUserLineEdit"))->setText(accessingUser);
		child<QLineEdit>(&dialog, QStringLiteral("accessingComputerLineEdit"))->setText(accessingComputer);
		child<QLineEdit>(&dialog, QStringLiteral("localUserLineEdit"))->setText(localUser);
		child<QLineEdit>(&dialog, QStringLiteral("connectedUsersLineEdit"))->setText(connectedUsers);

		for (int run = 0; run < 2; ++run)
		{
			ModalDialogAnswerer answerer;
			answerer.answerMessageBox(QMessageBox::Ok);
			dialog.accept();
			const auto boxes = answerer.takeMessageBoxes();
			QCOMPARE(boxes.size(), 1);
			QCOMPARE(boxes.first().title, QStringLiteral("Test result"));
			QCOMPARE(boxes.first().text, result);
			QVERIFY(dialog.isVisible());
			QCOMPARE(child<QLineEdit>(&dialog, QStringLiteral("connectedUsersLineEdit"))->text(), connectedUsers);
		}
	}

	// the local fields start with this computer and its logged-on user, the others empty
	void rulesTestWithoutRules()
	{
		AccessControlRulesTestDialog dialog;
		QCOMPARE(child<QLineEdit>(&dialog, QStringLiteral("localComputerLineEdit"))->text(), HostAddress::localFQDN());
		QCOMPARE(child<QLineEdit>(&dialog, QStringLiteral("localUserLineEdit"))->text(),
				 TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName));
		QVERIFY(child<QLineEdit>(&dialog, QStringLiteral("accessingUserLineEdit"))->text().isEmpty());
		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		dialog.accept();
		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.first().text, NoRuleText);
	}

	void modes_data()
	{
		QTest::addColumn<bool>("restricted");
		QTest::addColumn<bool>("rules");
		QTest::addColumn<QString>("checked");

		QTest::newRow("neither") << false << false << "skipAccessControl";
		QTest::newRow("groups") << true << false << "isAccessRestrictedToUserGroups";
		QTest::newRow("rules") << false << true << "isAccessControlRulesProcessingEnabled";
		QTest::newRow("both") << true << true << "isAccessControlRulesProcessingEnabled";
	}

	void modes()
	{
		QFETCH(bool, restricted);
		QFETCH(bool, rules);
		QFETCH(QString, checked);

		auto& config = TalvoCore::config();
		config.setAccessRestrictedToUserGroups(restricted);
		config.setAccessControlRulesProcessingEnabled(rules);

		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		QVERIFY(child<QRadioButton>(&page, checked)->isChecked());
		QCOMPARE(config.isAccessRestrictedToUserGroups(), restricted);
		QCOMPARE(config.isAccessControlRulesProcessingEnabled(), rules);
		QCOMPARE(child<QWidget>(&page, QStringLiteral("groupBox"))->isEnabled(), checked == QLatin1String("isAccessRestrictedToUserGroups"));
		QCOMPARE(child<QWidget>(&page, QStringLiteral("groupBox_2"))->isEnabled(),
				 checked == QLatin1String("isAccessControlRulesProcessingEnabled"));
		QCOMPARE(child<QWidget>(&page, QStringLiteral("testAccessControlRulesButton"))->isEnabled(),
				 checked == QLatin1String("isAccessControlRulesProcessingEnabled"));

		// choosing the rules writes both keys; a reset to both false checks the first mode again
		child<QRadioButton>(&page, QStringLiteral("isAccessControlRulesProcessingEnabled"))->click();
		QVERIFY(config.isAccessControlRulesProcessingEnabled());
		QCOMPARE(config.isAccessRestrictedToUserGroups(), restricted && rules);
		config.setAccessRestrictedToUserGroups(false);
		config.setAccessControlRulesProcessingEnabled(false);
		page.initWidgetsFromProperties();
		QVERIFY(child<QRadioButton>(&page, QStringLiteral("skipAccessControl"))->isChecked());
		QVERIFY(child<QWidget>(&page, QStringLiteral("groupBox_2"))->isEnabled() == false);
	}

	void ruleListModel()
	{
		setRulesJson(R"([{"Action":1,"Name":"a","Description":"allow it"},{"Action":2,"Name":"d"},)"
					 R"({"Action":3,"Name":"q"},{"Action":0,"Name":"n"},"not an object"])");
		AccessControlRuleListModel model;
		QCOMPARE(model.rowCount(), 5);
		QCOMPARE(model.rowCount(model.index(0)), 0);
		QCOMPARE(model.data(model.index(0), Qt::ToolTipRole).toString(), QStringLiteral("allow it"));
		QCOMPARE(model.data(model.index(1), Qt::ToolTipRole).toString(), QString());
		QCOMPARE(model.data(model.index(4), Qt::DisplayRole).toString(), QString());
		QVERIFY(model.data(model.index(0), Qt::EditRole).isValid() == false);

		const QStringList icons{QStringLiteral("vcs-normal"), QStringLiteral("vcs-conflicting"),
								QStringLiteral("access-rule-ask"), QStringLiteral("vcs-removed"), QStringLiteral("vcs-removed")};
		for (int row = 0; row < icons.size(); ++row)
		{
			const auto icon = model.data(model.index(row), Qt::DecorationRole).value<QIcon>();
			const auto expected = QIcon(QStringLiteral(":/configurator/%1.png").arg(icons[row]));
			QVERIFY2(expected.isNull() == false, qPrintable(icons[row]));
			QCOMPARE(icon.pixmap(16).toImage(), expected.pixmap(16).toImage());
		}
	}

	void moves_data()
	{
		QTest::addColumn<int>("row");
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("order");
		QTest::addColumn<int>("selected");

		QTest::newRow("first up") << 0 << "moveAccessControlRuleUpButton" << "abc" << 0;
		QTest::newRow("last down") << 2 << "moveAccessControlRuleDownButton" << "abc" << 2;
		QTest::newRow("middle up") << 1 << "moveAccessControlRuleUpButton" << "bac" << 0;
		QTest::newRow("middle down") << 1 << "moveAccessControlRuleDownButton" << "acb" << 2;
		QTest::newRow("remove middle") << 1 << "removeAccessControlRule" << "ac" << -1;
		QTest::newRow("nothing selected up") << -1 << "moveAccessControlRuleUpButton" << "abc" << -1;
		QTest::newRow("nothing selected down") << -1 << "moveAccessControlRuleDownButton" << "abc" << -1;
		QTest::newRow("nothing selected remove") << -1 << "removeAccessControlRule" << "abc" << -1;
		QTest::newRow("nothing selected edit") << -1 << "editAccessControlRuleButton" << "abc" << -1;
	}

	void moves()
	{
		QFETCH(int, row);
		QFETCH(QString, button);
		QFETCH(QString, order);
		QFETCH(int, selected);

		setRulesJson(R"([{"Action":1,"Name":"a"},{"Action":2,"Name":"b"},{"Action":3,"Name":"c"}])");
		TalvoCore::config().setAccessControlRulesProcessingEnabled(true);
		AccessControlPage page;
		page.initWidgetsFromProperties();
		auto* view = child<QListView>(&page, QStringLiteral("accessControlRulesView"));
		if (row >= 0)
		{
			view->setCurrentIndex(view->model()->index(row, 0));
		}

		ModalDialogAnswerer answerer;
		child<QPushButton>(&page, button)->click();

		QString names;
		for (const auto& rule : TalvoCore::config().accessControlRules())
		{
			names += rule[QStringLiteral("Name")].toString();
		}
		QCOMPARE(names, order);
		QCOMPARE(view->currentIndex().row(), selected);
		QCOMPARE(view->model()->rowCount(), order.size());
		QCOMPARE(answerer.takeDialogs().size(), 0);
	}

	// the editor offers the backend's groups and the directory's locations, sorted; with
	// TALVO_CONFIGURATOR_PAGE_SHOTS naming a directory it leaves PNGs of the page and the editor there
	void editorListsGroupsAndLocations()
	{
		if (::geteuid() != 0)
		{
			QSKIP("creating groups needs root");
		}
		TestGroup group;
		QVERIFY(group.isValid());
		const auto location = [](const QString& name) {
			return NetworkObject(NetworkObject::Type::Location, name, {}, {}, {}, QUuid::createUuid(), {}).toJson();
		};
		TalvoCore::config().setValue(QStringLiteral("NetworkObjects"),
									 QJsonArray{location(QStringLiteral("Room B")), location(QStringLiteral("Room A"))},
									 QStringLiteral("LocalDirectory"));
		setRulesJson(R"([{"Action":1,"Name":"Teachers","Description":"members of the teachers group",)"
					 R"("Parameters":[{"Condition":1,"Enabled":true,"Subject":1,"Argument":"teachers"}]},)"
					 R"({"Action":2,"Name":"Other rooms"},{"Action":3,"Name":"Ask"},{"Action":0,"Name":"Disabled"}])");
		TalvoCore::config().setAccessControlRulesProcessingEnabled(true);

		AccessControlRule rule(TalvoCore::config().accessControlRules().at(0));
		AccessControlRuleEditDialog dialog(rule);
		auto* groups = child<QComboBox>(&dialog, QStringLiteral("groupsComboBox"));
		auto* locations = child<QComboBox>(&dialog, QStringLiteral("locationsComboBox"));
		QVERIFY(groups->findText(group.name()) >= 0);
		QStringList locationNames;
		for (int index = 0; index < locations->count(); ++index)
		{
			locationNames.append(locations->itemText(index));
		}
		QCOMPARE(locationNames, (QStringList{QStringLiteral("Room A"), QStringLiteral("Room B")}));

		const auto directory = qEnvironmentVariable("TALVO_CONFIGURATOR_PAGE_SHOTS");
		if (directory.isEmpty())
		{
			return;
		}
		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.resize(page.sizeHint());
		page.show();
		dialog.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dialog));
		QVERIFY(page.grab().save(directory + QStringLiteral("/access-control-page.png")));
		QVERIFY(dialog.grab().save(directory + QStringLiteral("/access-control-rule-editor.png")));
	}

	// A configured backend that is not loaded (the directory's plugin missing or not one) is stood in for
	// by the default one: its groups are listed, and the stored list, made of the other backend's groups,
	// is left as it is. With the default backend chosen the same list is pruned.
	void missingBackendKeepsGroups()
	{
		auto& config = TalvoCore::config();
		const auto localGroup = QStringLiteral("root");
		const QStringList stored{QStringLiteral("cn=teachers,ou=Groups"), localGroup};
		config.setAuthorizedUserGroups(stored);
		config.setAccessRestrictedToUserGroups(true);
		config.setUserGroupsBackend(QUuid(QStringLiteral("{0badc0de-0000-4000-8000-000000000038}")));

		QSignalSpy changes(&config, &Configuration::Object::configurationChanged);
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not loaded")));
		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		QCOMPARE(config.authorizedUserGroups(), stored);
		QCOMPARE(changes.count(), 0);
		auto* authorized = child<QListWidget>(&page, QStringLiteral("accessGroupsList"));
		QCOMPARE(authorized->count(), 1);
		QCOMPARE(authorized->item(0)->text(), localGroup);
		QVERIFY(child<QListWidget>(&page, QStringLiteral("allGroupsList"))->count() > 0);

		config.setUserGroupsBackend({});
		page.initWidgetsFromProperties();
		QCOMPARE(config.authorizedUserGroups(), QStringList{localGroup});
	}

	// the system's own groups: a group made here, a teacher in it and a student outside
	void userGroups()
	{
		if (::geteuid() != 0)
		{
			QSKIP("creating groups and users needs root");
		}
		TestGroup teachers;
		TestGroup other;
		TestUser teacher;
		TestUser student;
		QVERIFY(teachers.isValid() && other.isValid() && teacher.isValid() && student.isValid());
		QVERIFY(TestUser::retry(QStringLiteral("gpasswd"), {QStringLiteral("-a"), teacher.name(), teachers.name()}));

		// a vanished group is dropped at the initialisation
		const auto vanished = QStringLiteral("talvo-no-such-group");
		TalvoCore::config().setAuthorizedUserGroups({vanished, other.name()});
		TalvoCore::config().setAccessRestrictedToUserGroups(true);

		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();
		QCOMPARE(TalvoCore::config().authorizedUserGroups(), QStringList{other.name()});

		auto* all = child<QListWidget>(&page, QStringLiteral("allGroupsList"));
		auto* authorized = child<QListWidget>(&page, QStringLiteral("accessGroupsList"));
		QCOMPARE(authorized->count(), 1);
		QCOMPARE(authorized->item(0)->text(), other.name());

		// adding twice keeps one entry
		all->findItems(teachers.name(), Qt::MatchExactly).first()->setSelected(true);
		child<QToolButton>(&page, QStringLiteral("addAccessGroupButton"))->click();
		child<QToolButton>(&page, QStringLiteral("addAccessGroupButton"))->click();
		QCOMPARE(TalvoCore::config().authorizedUserGroups(), (QStringList{other.name(), teachers.name()}));
		QCOMPARE(authorized->findItems(teachers.name(), Qt::MatchExactly).size(), 1);
		QVERIFY(all->findItems(teachers.name(), Qt::MatchExactly).isEmpty());

		const QList<QPair<QString, bool>> users{{teacher.name(), true}, {student.name(), false}, {QString(), false}};
		for (const auto& [user, allowed] : users)
		{
			auto answerer = std::make_unique<ModalDialogAnswerer>([user](QDialog* dialog) {
				if (auto* edit = dialog->findChild<QLineEdit*>())
				{
					edit->setText(user);
				}
				return true;
			});
			answerer->answerMessageBox(QMessageBox::Ok);
			child<QPushButton>(&page, QStringLiteral("testUserGroupsAccessControlButton"))->click();
			const auto boxes = answerer->takeMessageBoxes();
			if (user.isEmpty())
			{
				QCOMPARE(boxes.size(), 0);
				continue;
			}
			QCOMPARE(boxes.size(), 1);
			QCOMPARE(boxes.first().title, allowed ? QStringLiteral("Access allowed") : QStringLiteral("Access denied"));
			QCOMPARE(boxes.first().icon, allowed ? QMessageBox::Information : QMessageBox::Warning);
		}

		// removing takes every copy
		TalvoCore::config().setAuthorizedUserGroups({teachers.name(), other.name(), teachers.name()});
		page.initWidgetsFromProperties();
		authorized->findItems(teachers.name(), Qt::MatchExactly).first()->setSelected(true);
		child<QToolButton>(&page, QStringLiteral("removeAccessGroupButton"))->click();
		QCOMPARE(TalvoCore::config().authorizedUserGroups(), QStringList{other.name()});
		QCOMPARE(all->findItems(teachers.name(), Qt::MatchExactly).size(), 1);
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_AccessControlPage, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_AccessControlPage.moc"
