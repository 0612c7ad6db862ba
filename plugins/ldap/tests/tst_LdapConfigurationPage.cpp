// The LDAP configuration page offscreen, without a directory: its form, what stored settings show (checked
// radios, enabled widgets), what every edit writes, the bind password that never shows, the CA file chooser.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "ConfigurationObject.h"
#include "ConfigurationUiMapping.h"
#include "LdapConfiguration.h"
#include "LdapConfigurationPage.h"
#include "LdapPlugin.h"
#include "MessageRecorder.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"

namespace {

using Settings = QVariantMap;
using Flag = Configuration::Property::Flag;

const QString Group = QStringLiteral("LDAP");

// the state of the form as it is built
const QStringList DefaultChecked{QStringLiteral("anonymousBind"), QStringLiteral("isFixedBaseDn"),
								 QStringLiteral("identifyGroupMembersByDN"), QStringLiteral("computerLocationsByGroups")};
const QStringList DefaultDisabled{
	QStringLiteral("bindDn"), QStringLiteral("bindPassword"), QStringLiteral("tlsCACertificateFile"),
	QStringLiteral("namingContextAttribute"), QStringLiteral("testNamingContext"), QStringLiteral("computerLocationAttribute"),
	QStringLiteral("browseComputerLocationAttribute"), QStringLiteral("testComputerLocationAttribute"),
	QStringLiteral("computerContainersFilter"), QStringLiteral("testComputerContainersFilter"),
	QStringLiteral("mapContainerStructureToLocations"), QStringLiteral("userGroupsAttribute")};
const QStringList Radios{QStringLiteral("anonymousBind"), QStringLiteral("useBindCredentials"), QStringLiteral("isFixedBaseDn"),
						 QStringLiteral("queryNamingContext"), QStringLiteral("identifyGroupMembersByDN"),
						 QStringLiteral("identifyGroupMembersByNameAttribute"), QStringLiteral("computerLocationsByGroups"),
						 QStringLiteral("computerLocationsByContainer"), QStringLiteral("computerLocationsByAttribute")};

// the line edits, bound to the key named after them
const QList<std::pair<const char*, const char*>> LineEdits{
	{"serverHost", "ServerHost"}, {"tlsCACertificateFile", "TLSCACertificateFile"}, {"bindDn", "BindDN"},
	{"baseDn", "BaseDN"}, {"namingContextAttribute", "NamingContextAttribute"}, {"userTree", "UserTree"},
	{"groupTree", "GroupTree"}, {"computerTree", "ComputerTree"}, {"computerGroupTree", "ComputerGroupTree"},
	{"userLoginNameAttribute", "UserLoginNameAttribute"}, {"groupMemberAttribute", "GroupMemberAttribute"},
	{"computerDisplayNameAttribute", "ComputerDisplayNameAttribute"},
	{"computerHostNameAttribute", "ComputerHostNameAttribute"},
	{"computerMacAddressAttribute", "ComputerMacAddressAttribute"}, {"locationNameAttribute", "LocationNameAttribute"},
	{"usersFilter", "UsersFilter"}, {"userGroupsFilter", "UserGroupsFilter"}, {"computersFilter", "ComputersFilter"},
	{"userGroupsAttribute", "UserGroupsAttribute"}, {"computerGroupsFilter", "ComputerGroupsFilter"},
	{"computerContainersFilter", "ComputerContainersFilter"}, {"computerLocationAttribute", "ComputerLocationAttribute"}};
const QList<std::pair<const char*, const char*>> CheckBoxes{
	{"recursiveSearchOperations", "RecursiveSearchOperations"}, {"computerHostNameAsFQDN", "ComputerHostNameAsFQDN"},
	{"queryNestedUserGroups", "QueryNestedUserGroups"},
	{"queryUserGroupsFromUserAttribute", "QueryUserGroupsFromUserAttribute"},
	{"mapContainerStructureToLocations", "MapContainerStructureToLocations"}};
const QList<std::pair<const char*, const char*>> BoundRadios{
	{"useBindCredentials", "UseBindCredentials"}, {"queryNamingContext", "QueryNamingContext"},
	{"identifyGroupMembersByNameAttribute", "IdentifyGroupMembersByNameAttribute"},
	{"computerLocationsByContainer", "ComputerLocationsByContainer"},
	{"computerLocationsByAttribute", "ComputerLocationsByAttribute"}};

QStringList operator-(QStringList a, const QStringList& b)
{
	a.removeIf([&b](const QString& name) { return b.contains(name); });
	return a;
}

}


class tst_LdapConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_object = std::make_unique<Configuration::Object>();
		m_configuration = std::make_unique<LdapConfiguration>(m_object.get());
		m_page = std::make_unique<LdapConfigurationPage>(*m_configuration);
	}

	void cleanup()
	{
		m_page.reset();
		m_configuration.reset();
		m_object.reset();
	}

	void form()
	{
		QCOMPARE(m_page->windowTitle(), QStringLiteral("LDAP/AD"));
		QVERIFY(m_page->windowIcon().isNull() == false);

		auto* tabs = child<QTabWidget>("tabWidget");
		QCOMPARE(tabs->currentIndex(), 0);
		QStringList titles;
		for (int index = 0; index < tabs->count(); ++index)
		{
			titles.append(tabs->tabText(index));
		}
		QCOMPARE(titles, QStringList({QStringLiteral("Basic settings"), QStringLiteral("Environment settings"),
									  QStringLiteral("Advanced settings"), QStringLiteral("Integration tests")}));

		// every button beside a field: icon, no text, the tool tip
		const auto buttons = m_page->findChildren<QPushButton*>();
		int browseButtons = 0;
		int testButtons = 0;
		for (const auto* button : buttons)
		{
			const auto name = button->objectName();
			QVERIFY2(button->icon().isNull() == false, qPrintable(name));
			if (name.startsWith(QLatin1String("browse")))
			{
				++browseButtons;
				QCOMPARE(button->toolTip(), QStringLiteral("Browse"));
				QVERIFY2(button->text().isEmpty(), qPrintable(name));
			}
			else if (name.startsWith(QLatin1String("test")))
			{
				++testButtons;
				QCOMPARE(button->toolTip(), QStringLiteral("Test"));
			}
		}
		// the CA file chooser among the browse buttons; the connection test beside the 26 tests
		QCOMPARE(browseButtons, 14);
		QCOMPARE(testButtons, 26);
		QCOMPARE(child<QPushButton>("testLocations")->text(), QStringLiteral("List all locations"));

		auto* port = child<QSpinBox>("serverPort");
		QCOMPARE(port->minimum(), 0);
		QCOMPARE(port->maximum(), 65535);
		QCOMPARE(port->value(), 389);
		auto* timeout = child<QSpinBox>("queryTimeout");
		QCOMPARE(timeout->minimum(), 500);
		QCOMPARE(timeout->maximum(), 60000);
		QCOMPARE(timeout->suffix(), QStringLiteral(" ms"));
		QCOMPARE(items(child<QComboBox>("connectionSecurity")),
				 QStringList({QStringLiteral("None"), QStringLiteral("TLS"), QStringLiteral("SSL")}));
		QCOMPARE(items(child<QComboBox>("tlsVerifyMode")),
				 QStringList({QStringLiteral("System defaults"), QStringLiteral("Never (insecure!)"),
							  QStringLiteral("Custom CA certificate file")}));

		QCOMPARE(checkedRadios(), DefaultChecked);
		QCOMPARE(disabledWidgets(), DefaultDisabled);
	}

	// The flags the configurator's view modes read: the query timeout row is Advanced, label included.
	void flags()
	{
		m_page->initWidgetsFromProperties();

		const auto widgets = m_page->findChildren<QWidget*>();
		QStringList advanced;
		for (const auto* widget : widgets)
		{
			if (Configuration::UiMapping::flags(widget).testFlag(Flag::Advanced))
			{
				advanced.append(widget->objectName());
			}
		}
		advanced.sort();
		QCOMPARE(advanced, QStringList({QStringLiteral("queryTimeout"), QStringLiteral("queryTimeoutLabel")}));
		QVERIFY(Configuration::UiMapping::flags(child<QLineEdit>("serverHost")).testFlag(Flag::Standard));
		QVERIFY(Configuration::UiMapping::flags(child<QRadioButton>("computerLocationsByAttribute")).testFlag(Flag::Standard));
	}

	void storedSettings_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QStringList>("checked");
		QTest::addColumn<QStringList>("enabled");
		QTest::addColumn<QStringList>("disabled");

		QTest::newRow("defaults") << Settings() << DefaultChecked
								  << QStringList{QStringLiteral("baseDn"), QStringLiteral("testBaseDn"),
												 QStringLiteral("computerGroupTree"), QStringLiteral("locationNameAttribute"),
												 QStringLiteral("browseCACertificateFile"), QStringLiteral("browseBaseDn")}
								  << DefaultDisabled;
		QTest::newRow("bind credentials")
			<< Settings{{QStringLiteral("UseBindCredentials"), true}}
			<< (DefaultChecked - QStringList{QStringLiteral("anonymousBind")} + QStringList{QStringLiteral("useBindCredentials")})
			<< QStringList{QStringLiteral("bindDn"), QStringLiteral("bindPassword")} << QStringList();
		QTest::newRow("naming context")
			<< Settings{{QStringLiteral("QueryNamingContext"), true}}
			<< (DefaultChecked - QStringList{QStringLiteral("isFixedBaseDn")} + QStringList{QStringLiteral("queryNamingContext")})
			<< QStringList{QStringLiteral("namingContextAttribute"), QStringLiteral("testNamingContext"), QStringLiteral("browseBaseDn")}
			<< QStringList{QStringLiteral("baseDn"), QStringLiteral("testBaseDn")};
		QTest::newRow("members by name attribute")
			<< Settings{{QStringLiteral("IdentifyGroupMembersByNameAttribute"), true}}
			<< (DefaultChecked - QStringList{QStringLiteral("identifyGroupMembersByDN")} +
				QStringList{QStringLiteral("identifyGroupMembersByNameAttribute")})
			<< QStringList() << QStringList();

		const QStringList groupTreeRow{QStringLiteral("computerGroupTree"), QStringLiteral("browseComputerGroupTree"),
									   QStringLiteral("testComputerGroupTree")};
		const QStringList attributeRow{QStringLiteral("computerLocationAttribute"), QStringLiteral("browseComputerLocationAttribute"),
									   QStringLiteral("testComputerLocationAttribute")};
		const QStringList nameRow{QStringLiteral("locationNameAttribute"), QStringLiteral("browseLocationNameAttribute"),
								  QStringLiteral("testLocationNameAttribute")};
		const QStringList containerRow{QStringLiteral("computerContainersFilter"), QStringLiteral("testComputerContainersFilter"),
									   QStringLiteral("mapContainerStructureToLocations")};
		const auto byAttribute = DefaultChecked - QStringList{QStringLiteral("computerLocationsByGroups")} +
								 QStringList{QStringLiteral("computerLocationsByAttribute")};
		QTest::newRow("locations by attribute") << Settings{{QStringLiteral("ComputerLocationsByAttribute"), true}}
												<< byAttribute << attributeRow << (nameRow + groupTreeRow + containerRow);
		QTest::newRow("locations by container")
			<< Settings{{QStringLiteral("ComputerLocationsByContainer"), true}}
			<< (DefaultChecked - QStringList{QStringLiteral("computerLocationsByGroups")} +
				QStringList{QStringLiteral("computerLocationsByContainer")})
			<< (containerRow + nameRow) << (groupTreeRow + attributeRow);
		QTest::newRow("both location flags show the attribute choice")
			<< Settings{{QStringLiteral("ComputerLocationsByContainer"), true}, {QStringLiteral("ComputerLocationsByAttribute"), true}}
			<< byAttribute << attributeRow << (nameRow + groupTreeRow + containerRow);

		QTest::newRow("custom CA file") << Settings{{QStringLiteral("TLSVerifyMode"), 2}} << DefaultChecked
										<< QStringList{QStringLiteral("tlsCACertificateFile")} << QStringList();
		QTest::newRow("never verify") << Settings{{QStringLiteral("TLSVerifyMode"), 1}} << DefaultChecked << QStringList()
									  << QStringList{QStringLiteral("tlsCACertificateFile")};
		QTest::newRow("user groups from an attribute") << Settings{{QStringLiteral("QueryUserGroupsFromUserAttribute"), true}}
													   << DefaultChecked << QStringList{QStringLiteral("userGroupsAttribute")}
													   << QStringList();
	}

	void storedSettings()
	{
		QFETCH(Settings, settings);
		QFETCH(QStringList, checked);
		QFETCH(QStringList, enabled);
		QFETCH(QStringList, disabled);

		store(settings);
		m_page->initWidgetsFromProperties();

		checked.sort();
		auto shown = checkedRadios();
		shown.sort();
		QCOMPARE(shown, checked);
		for (const auto& name : std::as_const(enabled))
		{
			QVERIFY2(child<QWidget>(name)->isEnabled(), qPrintable(name));
		}
		for (const auto& name : std::as_const(disabled))
		{
			QVERIFY2(child<QWidget>(name)->isEnabled() == false, qPrintable(name));
		}
	}

	// Reset and Load fill the page again from settings in which a group's bound buttons are all false:
	// the unbound choice shows, and the rules follow it.
	void refillShowsTheUnboundChoice_data()
	{
		QTest::addColumn<Settings>("before");
		QTest::addColumn<QString>("unbound");
		QTest::addColumn<QString>("disabled");

		QTest::newRow("bind") << Settings{{QStringLiteral("UseBindCredentials"), true}} << "anonymousBind" << "bindDn";
		QTest::newRow("base DN") << Settings{{QStringLiteral("QueryNamingContext"), true}} << "isFixedBaseDn"
								 << "namingContextAttribute";
		QTest::newRow("group members") << Settings{{QStringLiteral("IdentifyGroupMembersByNameAttribute"), true}}
									   << "identifyGroupMembersByDN" << QString();
		QTest::newRow("locations by container") << Settings{{QStringLiteral("ComputerLocationsByContainer"), true}}
												<< "computerLocationsByGroups" << "computerContainersFilter";
		QTest::newRow("locations by attribute") << Settings{{QStringLiteral("ComputerLocationsByAttribute"), true}}
												<< "computerLocationsByGroups" << "computerLocationAttribute";
	}

	void refillShowsTheUnboundChoice()
	{
		QFETCH(Settings, before);
		QFETCH(QString, unbound);
		QFETCH(QString, disabled);

		store(before);
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();

		// as a reload leaves the configuration: every key gone, the defaults in force
		for (auto key = before.cbegin(); key != before.cend(); ++key)
		{
			m_object->removeValue(key.key(), Group);
		}
		m_page->initWidgetsFromProperties();

		QVERIFY(child<QRadioButton>(unbound)->isChecked());
		QCOMPARE(checkedRadios().size(), 4);
		if (disabled.isEmpty() == false)
		{
			QVERIFY(child<QWidget>(disabled)->isEnabled() == false);
		}
		for (auto key = before.cbegin(); key != before.cend(); ++key)
		{
			QCOMPARE(m_object->value(key.key(), Group, false).toBool(), false);
		}
	}

	void editsWriteTheSettings_data()
	{
		QTest::addColumn<QString>("widget");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QVariant>("value");

		for (const auto& [widget, key] : LineEdits)
		{
			QTest::newRow(widget) << widget << key << QVariant(QStringLiteral("value of %1").arg(QLatin1String(key)));
		}
		for (const auto& [widget, key] : CheckBoxes)
		{
			QTest::newRow(widget) << widget << key << QVariant(true);
		}
		for (const auto& [widget, key] : BoundRadios)
		{
			QTest::newRow(widget) << widget << key << QVariant(true);
		}
		QTest::newRow("serverPort") << "serverPort" << "ServerPort" << QVariant(636);
		QTest::newRow("queryTimeout") << "queryTimeout" << "QueryTimeout" << QVariant(12000);
		QTest::newRow("connectionSecurity") << "connectionSecurity" << "ConnectionSecurity" << QVariant(2);
		QTest::newRow("tlsVerifyMode") << "tlsVerifyMode" << "TLSVerifyMode" << QVariant(1);
	}

	void editsWriteTheSettings()
	{
		QFETCH(QString, widget);
		QFETCH(QString, key);
		QFETCH(QVariant, value);

		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();

		auto* object = child<QWidget>(widget);
		object->setEnabled(true);
		if (auto* lineEdit = qobject_cast<QLineEdit*>(object))
		{
			lineEdit->setText(value.toString());
		}
		else if (auto* button = qobject_cast<QAbstractButton*>(object))
		{
			button->setChecked(value.toBool());
		}
		else if (auto* spinBox = qobject_cast<QSpinBox*>(object))
		{
			spinBox->setValue(value.toInt());
		}
		else if (auto* comboBox = qobject_cast<QComboBox*>(object))
		{
			comboBox->setCurrentIndex(value.toInt());
		}
		else
		{
			QFAIL("no such kind of widget");
		}

		QCOMPARE(m_object->value(key, Group, {}).toString(), value.toString());

		// and back onto a fresh page
		LdapConfigurationPage other(*m_configuration);
		other.initWidgetsFromProperties();
		auto* shown = other.findChild<QWidget*>(widget);
		if (auto* lineEdit = qobject_cast<QLineEdit*>(shown))
		{
			QCOMPARE(lineEdit->text(), value.toString());
		}
		else if (auto* button = qobject_cast<QAbstractButton*>(shown))
		{
			QCOMPARE(button->isChecked(), value.toBool());
		}
		else if (auto* spinBox = qobject_cast<QSpinBox*>(shown))
		{
			QCOMPARE(spinBox->value(), value.toInt());
		}
		else if (auto* comboBox = qobject_cast<QComboBox*>(shown))
		{
			QCOMPARE(comboBox->currentIndex(), value.toInt());
		}
	}

	// Switching the verification away from the custom CA disables the field but keeps the path.
	void tlsVerifyModeKeepsTheCaPath()
	{
		const auto path = QStringLiteral("/etc/ssl/school-ca.pem");
		store({{QStringLiteral("TLSVerifyMode"), 2}, {QStringLiteral("TLSCACertificateFile"), path}});
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();
		auto* field = child<QLineEdit>("tlsCACertificateFile");
		QVERIFY(field->isEnabled());

		child<QComboBox>("tlsVerifyMode")->setCurrentIndex(0);

		QVERIFY(field->isEnabled() == false);
		QCOMPARE(field->text(), path);
		QCOMPARE(m_configuration->tlsCACertificateFile(), path);
		QCOMPARE(m_configuration->tlsVerifyMode(), 0);
	}

	// The stored password is never put into the field; refilling the page keeps it, typing replaces it,
	// and nothing is logged in the clear.
	void bindPasswordNeverShows()
	{
		const QByteArray stored("St0red-Secret");
		m_configuration->setBindPassword(Configuration::Password::fromPlainText(CryptoCore::PlaintextPassword(stored)));
		const auto encrypted = m_configuration->bindPassword().encrypted();
		QVERIFY(encrypted.isEmpty() == false);

		const MessageRecorder recorder;
		store({{QStringLiteral("UseBindCredentials"), true}});
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();

		auto* field = child<QLineEdit>("bindPassword");
		QCOMPARE(field->echoMode(), QLineEdit::Password);
		QVERIFY(field->text().isEmpty());
		QVERIFY(field->placeholderText().isEmpty() == false);

		// a reset fills the page again while it is bound
		m_page->initWidgetsFromProperties();
		QVERIFY(field->text().isEmpty());
		QCOMPARE(m_configuration->bindPassword().encrypted(), encrypted);

		const QString typed = QStringLiteral("n3w!");
		QTest::keyClicks(field, typed);
		const auto plainText = m_configuration->bindPassword().plainText();
		QVERIFY(plainText.has_value());
		QCOMPARE(plainText->toByteArray(), typed.toUtf8());

		m_page->initWidgetsFromProperties();
		QVERIFY(field->text().isEmpty());

		for (const auto& message : recorder.messages())
		{
			QVERIFY2(message.second.contains(typed) == false && message.second.contains(QString::fromUtf8(stored)) == false,
					 qPrintable(message.second));
		}

		// no password stored: nothing said about one
		m_configuration->setBindPassword({});
		m_page->initWidgetsFromProperties();
		QVERIFY(field->placeholderText().isEmpty());
	}

	void caFileChooser()
	{
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();
		auto* field = child<QLineEdit>("tlsCACertificateFile");
		const auto before = QStringLiteral("/etc/ssl/old-ca.pem");
		field->setText(before);

		const QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const auto chosen = directory.filePath(QStringLiteral("school-ca.pem"));
		QFile file(chosen);
		QVERIFY(file.open(QFile::WriteOnly));
		file.close();

		ModalDialogAnswerer answerer;
		// cancelled first, then a file chosen
		answerer.answerFileDialog(QString());
		child<QPushButton>("browseCACertificateFile")->click();
		QCOMPARE(field->text(), before);
		QCOMPARE(m_configuration->tlsCACertificateFile(), before);

		answerer.answerFileDialog(chosen);
		child<QPushButton>("browseCACertificateFile")->click();
		QCOMPARE(field->text(), chosen);
		QCOMPARE(m_configuration->tlsCACertificateFile(), chosen);

		QCOMPARE(answerer.takeFileDialogs(),
				 QStringList({QStringLiteral("Custom CA certificate file"), QStringLiteral("Custom CA certificate file")}));
		QCOMPARE(answerer.unexpectedDialogs(), 0);
	}

	void formatResultList_data()
	{
		QTest::addColumn<QStringList>("results");
		QTest::addColumn<QString>("text");

		QTest::newRow("none") << QStringList() << QString();
		QTest::newRow("three, all of them") << QStringList{"a", "b", "c"} << "a\nb\nc";
		QTest::newRow("four, three and the mark") << QStringList{"a", "b", "c", "d"} << "a\nb\nc\n[...]";
		QTest::newRow("a percent sign stays") << QStringList{"cn=%1%2", "b", "c", "d"} << "cn=%1%2\nb\nc\n[...]";
	}

	void formatResultList()
	{
		QFETCH(QStringList, results);
		QFETCH(QString, text);

		QCOMPARE(LdapConfigurationPage::formatResultList(results), text);
	}

	// The configurator finds the page through the plugin's page interface.
	void pluginGivesThePage()
	{
		LdapPlugin plugin;
		auto* interface = qobject_cast<ConfigurationPagePluginInterface*>(&plugin);
		QVERIFY(interface);
		std::unique_ptr<ConfigurationPage> page(interface->newConfigurationPage());
		QVERIFY(qobject_cast<LdapConfigurationPage*>(page.get()));
		QVERIFY(page->parent() == nullptr);
		QCOMPARE(page->windowTitle(), QStringLiteral("LDAP/AD"));
	}

private:
	template<class T>
	T* child(const QString& name) const
	{
		auto* widget = m_page->findChild<T*>(name);
		if (widget == nullptr)
		{
			qFatal("no widget %s", qPrintable(name));
		}
		return widget;
	}

	void store(const Settings& settings)
	{
		for (auto entry = settings.cbegin(); entry != settings.cend(); ++entry)
		{
			m_object->setValue(entry.key(), entry.value(), Group);
		}
	}

	QStringList checkedRadios() const
	{
		QStringList names;
		for (const auto& name : Radios)
		{
			if (child<QRadioButton>(name)->isChecked())
			{
				names.append(name);
			}
		}
		return names;
	}

	QStringList disabledWidgets() const
	{
		QStringList names;
		const auto widgets = m_page->findChildren<QWidget*>();
		for (const auto* widget : widgets)
		{
			if (widget->isEnabledTo(m_page.get()) == false && widget->objectName().isEmpty() == false &&
				widget->parentWidget()->isEnabledTo(m_page.get()))
			{
				names.append(widget->objectName());
			}
		}
		auto sorted = names;
		sorted.sort();
		auto expected = DefaultDisabled;
		expected.sort();
		// compared in the order of the expectations
		return sorted == expected ? DefaultDisabled : names;
	}

	static QStringList items(const QComboBox* comboBox)
	{
		QStringList texts;
		for (int index = 0; index < comboBox->count(); ++index)
		{
			texts.append(comboBox->itemText(index));
		}
		return texts;
	}

	std::unique_ptr<Configuration::Object> m_object;
	std::unique_ptr<LdapConfiguration> m_configuration;
	std::unique_ptr<LdapConfigurationPage> m_page;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapConfigurationPage, QApplication>(argc, argv, TalvoCore::Component::Configurator,
																	 ChildLogLevel::Quiet, prepareSandboxedConfigurationKey);
}

#include "tst_LdapConfigurationPage.moc"
