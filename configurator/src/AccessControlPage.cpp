#include <QInputDialog>
#include <QMessageBox>

#include "AccessControlPage.h"
#include "AccessControlProvider.h"
#include "AccessControlRuleEditDialog.h"
#include "ConfigurationUiMapping.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"

#include "ui_AccessControlPage.h"


AccessControlPage::AccessControlPage(QWidget* parent) :
	ConfigurationPage(parent),
	m_ui(new Ui::AccessControlPage),
	m_accessControlRulesModel(this),
	m_accessControlRulesTestDialog(this)
{
	m_ui->setupUi(this);

	m_ui->accessControlRulesView->setModel(&m_accessControlRulesModel);

	connect(m_ui->addAccessGroupButton, &QToolButton::clicked, this, &AccessControlPage::addAccessGroup);
	connect(m_ui->removeAccessGroupButton, &QToolButton::clicked, this, &AccessControlPage::removeAccessGroup);
	connect(m_ui->allGroupsList, &QListWidget::itemDoubleClicked, this, &AccessControlPage::addAccessGroup);
	connect(m_ui->accessGroupsList, &QListWidget::itemDoubleClicked, this, &AccessControlPage::removeAccessGroup);

	connect(m_ui->addAccessControlRuleButton, &QPushButton::clicked, this, &AccessControlPage::addAccessControlRule);
	connect(m_ui->removeAccessControlRule, &QPushButton::clicked, this, &AccessControlPage::removeAccessControlRule);
	connect(m_ui->editAccessControlRuleButton, &QPushButton::clicked, this, &AccessControlPage::editAccessControlRule);
	connect(m_ui->moveAccessControlRuleUpButton, &QPushButton::clicked, this, &AccessControlPage::moveAccessControlRuleUp);
	connect(m_ui->moveAccessControlRuleDownButton, &QPushButton::clicked, this, &AccessControlPage::moveAccessControlRuleDown);
	connect(m_ui->accessControlRulesView, &QListView::doubleClicked, this, &AccessControlPage::editAccessControlRule);

	connect(m_ui->testUserGroupsAccessControlButton, &QPushButton::clicked, this, &AccessControlPage::testUserGroupsAccessControl);
	connect(m_ui->testAccessControlRulesButton, &QPushButton::clicked, this, &AccessControlPage::testAccessControlRules);

	updateAccessGroupsLists();

	m_accessControlRulesModel.reload();
}



AccessControlPage::~AccessControlPage()
{
	delete m_ui;
}



void AccessControlPage::initWidgetsFromProperties()
{
	auto& config = TalvoCore::config();

	using Configuration::UiMapping;
	UiMapping::initWidgetFromProperty(config.isAccessRestrictedToUserGroupsProperty(), m_ui->isAccessRestrictedToUserGroups);
	UiMapping::initWidgetFromProperty(config.isAccessControlRulesProcessingEnabledProperty(),
									  m_ui->isAccessControlRulesProcessingEnabled);
	for (auto* widget : std::initializer_list<QWidget*>{m_ui->isAccessRestrictedToUserGroups, m_ui->isAccessControlRulesProcessingEnabled,
														 m_ui->authorizedUserGroups, m_ui->accessControlRules})
	{
		UiMapping::setFlags(widget, Configuration::Property::Flag::Standard);
	}

	// an exclusive group ignores unchecking its checked button, so the mode without restriction is checked explicitly
	if (config.isAccessControlRulesProcessingEnabled() == false && config.isAccessRestrictedToUserGroups() == false)
	{
		m_ui->skipAccessControl->setChecked(true);
	}

	m_accessGroups = config.authorizedUserGroups();

	// An empty answer is what a failed directory query looks like: pruning against it would empty the
	// list, and the next save would store that. A configured backend that is not loaded is stood in for
	// by the default one, whose groups are not those the list was made of.
	auto& backendManager = TalvoCore::userGroupsBackendManager();
	const auto configuredBackendUid = config.userGroupsBackend();
	const auto configuredBackendLoaded =
		configuredBackendUid.isNull() || backendManager.availableBackends().contains(configuredBackendUid);
	if (configuredBackendLoaded == false)
	{
		qWarning() << "user groups backend" << configuredBackendUid << "is not loaded: the authorised groups are kept as stored";
	}

	auto* backend = backendManager.configuredBackend();
	const auto groups = backend && configuredBackendLoaded ? backend->userGroups(config.useDomainUserGroups()) : QStringList();
	if (groups.isEmpty() == false)
	{
		QStringList knownAccessGroups;
		for (const auto& group : std::as_const(m_accessGroups))
		{
			if (groups.contains(group))
			{
				knownAccessGroups.append(group);
			}
		}
		if (knownAccessGroups != m_accessGroups)
		{
			m_accessGroups = knownAccessGroups;
			writeAccessGroups();
		}
	}

	updateAccessGroupsLists();

	m_accessControlRulesModel.reload();
}



void AccessControlPage::bindWidgetsToProperties()
{
	auto& config = TalvoCore::config();

	Configuration::UiMapping::connectWidgetToProperty(config.isAccessRestrictedToUserGroupsProperty(),
													  m_ui->isAccessRestrictedToUserGroups);
	Configuration::UiMapping::connectWidgetToProperty(config.isAccessControlRulesProcessingEnabledProperty(),
													  m_ui->isAccessControlRulesProcessingEnabled);
}



void AccessControlPage::applySettings()
{
	initWidgetsFromProperties();
}



void AccessControlPage::addAccessGroup()
{
	const auto items = m_ui->allGroupsList->selectedItems();
	for (const auto* item : items)
	{
		const auto group = item->text();
		m_accessGroups.removeAll(group);
		m_accessGroups.append(group);
	}

	writeAccessGroups();
	updateAccessGroupsLists();
}



void AccessControlPage::removeAccessGroup()
{
	const auto items = m_ui->accessGroupsList->selectedItems();
	for (const auto* item : items)
	{
		m_accessGroups.removeAll(item->text());
	}

	writeAccessGroups();
	updateAccessGroupsLists();
}



void AccessControlPage::updateAccessGroupsLists()
{
	m_ui->accessGroupsList->setUpdatesEnabled(false);

	m_ui->allGroupsList->clear();
	m_ui->accessGroupsList->clear();

	// a backend just chosen on the general page is used at once
	auto& backendManager = TalvoCore::userGroupsBackendManager();
	backendManager.reloadConfiguration();

	if (auto* backend = backendManager.configuredBackend())
	{
		const auto groups = backend->userGroups(TalvoCore::config().useDomainUserGroups());
		for (const auto& group : groups)
		{
			if (m_accessGroups.contains(group))
			{
				m_ui->accessGroupsList->addItem(group);
			}
			else
			{
				m_ui->allGroupsList->addItem(group);
			}
		}
	}

	m_ui->accessGroupsList->setUpdatesEnabled(true);
}



void AccessControlPage::addAccessControlRule()
{
	AccessControlRule rule;
	rule.setAction(AccessControlRule::Action::Allow);

	if (AccessControlRuleEditDialog(rule, this).exec() == QDialog::Accepted)
	{
		auto rules = TalvoCore::config().accessControlRules();
		rules.append(rule.toJson());
		TalvoCore::config().setAccessControlRules(rules);

		m_accessControlRulesModel.reload();
	}
}



void AccessControlPage::removeAccessControlRule()
{
	auto rules = TalvoCore::config().accessControlRules();
	const auto row = selectedRuleRow();
	if (row < 0 || row >= rules.count())
	{
		return;
	}

	rules.removeAt(row);
	TalvoCore::config().setAccessControlRules(rules);

	m_accessControlRulesModel.reload();
}



void AccessControlPage::editAccessControlRule()
{
	auto rules = TalvoCore::config().accessControlRules();
	const auto row = selectedRuleRow();
	if (row < 0 || row >= rules.count())
	{
		return;
	}

	AccessControlRule rule(rules.at(row));

	if (AccessControlRuleEditDialog(rule, this).exec() == QDialog::Accepted)
	{
		rules.replace(row, rule.toJson());
		storeAccessControlRules(rules, row);
	}
}



void AccessControlPage::moveAccessControlRuleDown()
{
	auto rules = TalvoCore::config().accessControlRules();
	const auto row = selectedRuleRow();
	if (row < 0 || row + 1 >= rules.count())
	{
		return;
	}

	const QJsonValue rule = rules.at(row);
	rules.replace(row, rules.at(row + 1));
	rules.replace(row + 1, rule);

	storeAccessControlRules(rules, row + 1);
}



void AccessControlPage::moveAccessControlRuleUp()
{
	auto rules = TalvoCore::config().accessControlRules();
	const auto row = selectedRuleRow();
	if (row < 1 || row >= rules.count())
	{
		return;
	}

	const QJsonValue rule = rules.at(row);
	rules.replace(row, rules.at(row - 1));
	rules.replace(row - 1, rule);

	storeAccessControlRules(rules, row - 1);
}



void AccessControlPage::testUserGroupsAccessControl()
{
	const auto username = QInputDialog::getText(this, tr("Enter username"),
												tr("Please enter a user login name whose access permissions to test:"));
	if (username.isEmpty())
	{
		return;
	}

	if (AccessControlProvider().processAuthorizedGroups(username))
	{
		QMessageBox::information(this, tr("Access allowed"),
								 tr("The specified user is allowed to access computers with this configuration."),
								 QMessageBox::Ok);
	}
	else
	{
		QMessageBox::warning(this, tr("Access denied"),
							 tr("The specified user is not allowed to access computers with this configuration."),
							 QMessageBox::Ok);
	}
}



void AccessControlPage::testAccessControlRules()
{
	m_accessControlRulesTestDialog.exec();
}



int AccessControlPage::selectedRuleRow() const
{
	const auto index = m_ui->accessControlRulesView->currentIndex();
	return index.isValid() ? index.row() : -1;
}



void AccessControlPage::storeAccessControlRules(const QJsonArray& rules, int row)
{
	TalvoCore::config().setAccessControlRules(rules);

	m_accessControlRulesModel.reload();

	m_ui->accessControlRulesView->setCurrentIndex(m_accessControlRulesModel.index(row));
}



void AccessControlPage::writeAccessGroups()
{
	TalvoCore::config().setAuthorizedUserGroups(m_accessGroups);
}
