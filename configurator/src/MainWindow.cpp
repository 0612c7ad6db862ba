#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "AboutDialog.h"
#include "ConfigurationJsonStore.h"
#include "ConfigurationManager.h"
#include "ConfigurationPage.h"
#include "ConfigurationPagePluginInterface.h"
#include "ConfigurationUiMapping.h"
#include "MainWindow.h"
#include "PluginInterface.h"
#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

#include "ui_MainWindow.h"

namespace {

const auto JsonExtension = QStringLiteral(".json");

QList<ConfigurationPage*> configurationPages(const QObject* window)
{
	return window->findChildren<ConfigurationPage*>();
}

ConfigurationPage* pluginPage(const QListWidgetItem* item)
{
	return qobject_cast<ConfigurationPage*>(item->data(Qt::UserRole).value<QObject*>());
}

// The export holds the stored passwords in a form this computer can decrypt: the file is made
// owner-only before anything is written into it, and the store keeps that mode when it replaces it.
bool makeOwnerOnlyFile(const QString& fileName)
{
	const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

	QFile file(fileName);
	if (file.exists())
	{
		if (file.setPermissions(ownerOnly) == false)
		{
			qCritical() << "could not make" << fileName << "owner-only:" << file.errorString();
			return false;
		}
		return true;
	}

	if (file.open(QFile::WriteOnly | QFile::NewOnly, ownerOnly) == false)
	{
		qCritical() << "could not create" << fileName << file.errorString();
		return false;
	}
	return true;
}

}


MainWindow::MainWindow(QWidget* parent) :
	QMainWindow(parent),
	m_ui(new Ui::MainWindow)
{
	m_ui->setupUi(this);

	setWindowTitle(tr("Lumeno Settings %1").arg(TalvoCore::versionString()));

	for (int row = 0; row < m_ui->pageSelector->count(); ++row)
	{
		m_ui->pageSelector->item(row)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
	}

	loadConfigurationPagePlugins();

	reset(true);

	// a fresh installation has stored less than the running configuration holds
	if (TalvoCore::config().data().size() > TalvoConfiguration().data().size())
	{
		setConfigurationChanged(true);
	}

	const auto pages = configurationPages(this);
	for (auto* page : pages)
	{
		page->bindWidgetsToProperties();
		connect(page, &ConfigurationPage::widgetsChanged, this, &MainWindow::updateView);
	}

	connect(m_ui->buttonBox, &QDialogButtonBox::clicked, this, &MainWindow::resetOrApply);
	connect(m_ui->actionLoadSettings, &QAction::triggered, this, &MainWindow::loadSettingsFromFile);
	connect(m_ui->actionSaveSettings, &QAction::triggered, this, &MainWindow::saveSettingsToFile);
	connect(m_ui->actionResetConfiguration, &QAction::triggered, this, &MainWindow::resetConfiguration);
	connect(m_ui->actionAboutTalvo, &QAction::triggered, this, &MainWindow::aboutTalvo);

	m_viewModes = new QActionGroup(this);
	m_viewModes->setExclusive(true);
	m_viewModes->addAction(m_ui->viewModeStandard);
	m_viewModes->addAction(m_ui->viewModeAdvanced);
	m_ui->viewModeStandard->setChecked(true);
	connect(m_viewModes, &QActionGroup::triggered, this, &MainWindow::updateView);

	connect(m_ui->actionAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
	connect(&TalvoCore::config(), &Configuration::Object::configurationChanged, this, &MainWindow::configurationChanged);
	connect(m_ui->configPages, &QStackedWidget::currentChanged, this, &MainWindow::updateSizes);

	// wide enough for the widest page beside a vertical scroll bar, so that no page's texts are cut off
	int pageWidth = 0;
	for (int index = 0; index < m_ui->configPages->count(); ++index)
	{
		pageWidth = qMax(pageWidth, m_ui->configPages->widget(index)->minimumSizeHint().width());
	}
	const auto margins = m_ui->gridLayout->contentsMargins();
	resize(pageWidth + m_ui->pageSelector->width() + m_ui->scrollArea->verticalScrollBar()->sizeHint().width() +
			   2 * m_ui->scrollArea->frameWidth() + m_ui->gridLayout->horizontalSpacing() + margins.left() + margins.right(),
		   m_ui->generalConfigurationPage->minimumSizeHint().height());

	updateView();
}



MainWindow::~MainWindow()
{
	delete m_ui;
}



void MainWindow::apply()
{
	ConfigurationManager configurationManager;

	if (configurationManager.saveConfiguration() == false)
	{
		reportError(configurationManager.errorString());
		return;
	}

	// the settings are saved, so the pages act on them and the window is clean even when applying failed
	if (configurationManager.applyConfiguration() == false)
	{
		reportError(configurationManager.errorString());
	}

	const auto pages = configurationPages(this);
	for (auto* page : pages)
	{
		page->applySettings();
	}

	setConfigurationChanged(false);
}



void MainWindow::reset(bool onlyUI)
{
	if (onlyUI == false)
	{
		auto& config = TalvoCore::config();
		const auto keys = config.data().keys();
		for (const auto& key : keys)
		{
			config.removeValue(key, {});
		}
		if (config.store())
		{
			config.store()->load(&config);
		}
	}

	const auto pages = configurationPages(this);
	for (auto* page : pages)
	{
		page->initWidgetsFromProperties();
	}

	setConfigurationChanged(false);
}



void MainWindow::resizeEvent(QResizeEvent* event)
{
	QMainWindow::resizeEvent(event);

	updateSizes();
}



void MainWindow::closeEvent(QCloseEvent* event)
{
	if (m_configChanged &&
		QMessageBox::question(this, tr("Unsaved settings"), tr("There are unsaved settings. Quit anyway?"),
							  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
	{
		event->ignore();
		return;
	}

	event->accept();
	QMainWindow::closeEvent(event);
}



void MainWindow::configurationChanged()
{
	setConfigurationChanged(true);
}



void MainWindow::resetOrApply(QAbstractButton* button)
{
	switch (m_ui->buttonBox->standardButton(button))
	{
	case QDialogButtonBox::Apply:
		apply();
		break;
	case QDialogButtonBox::Reset:
		reset(false);
		break;
	default:
		break;
	}
}



void MainWindow::loadSettingsFromFile()
{
	const auto fileName = QFileDialog::getOpenFileName(this, tr("Load settings from file"), QDir::homePath(),
													   tr("JSON files (*.json)"));
	if (fileName.isEmpty())
	{
		return;
	}

	// a file that cannot be read or parsed merges nothing, so the window stays as it was
	Configuration::JsonStore store(Configuration::Store::Scope::System, fileName);
	if (store.load(&TalvoCore::config()) == false)
	{
		QMessageBox::critical(this, tr("Load settings from file"),
							  tr("Could not read the settings from the file %1.").arg(QDir::toNativeSeparators(fileName)));
		return;
	}

	reset(true);
	setConfigurationChanged(true);
}



void MainWindow::saveSettingsToFile()
{
	auto fileName = QFileDialog::getSaveFileName(this, tr("Save settings to file"), QDir::homePath(),
												 tr("JSON files (*.json)"));
	if (fileName.isEmpty())
	{
		return;
	}

	if (fileName.endsWith(JsonExtension, Qt::CaseInsensitive) == false)
	{
		fileName += JsonExtension;
	}

	const auto configChanged = m_configChanged;
	const auto existed = QFileInfo::exists(fileName);

	Configuration::JsonStore store(Configuration::Store::Scope::System, fileName);
	const auto saved = makeOwnerOnlyFile(fileName) && store.flush(&TalvoCore::config());

	setConfigurationChanged(configChanged);

	if (saved == false)
	{
		if (existed == false)
		{
			QFile::remove(fileName);
		}
		QMessageBox::critical(this, tr("Save settings to file"),
							  tr("Could not write the settings to the file %1.").arg(QDir::toNativeSeparators(fileName)));
	}
}



void MainWindow::resetConfiguration()
{
	if (QMessageBox::warning(this, tr("Reset configuration"),
							 tr("Do you really want to reset the local configuration and revert all settings to their defaults?"),
							 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
	{
		return;
	}

	ConfigurationManager configurationManager;
	if (configurationManager.clearConfiguration() == false)
	{
		reportError(configurationManager.errorString());
		return;
	}

	reset(false);
}



void MainWindow::aboutTalvo()
{
	AboutDialog(this).exec();
}



void MainWindow::loadConfigurationPagePlugins()
{
	const auto plugins = TalvoCore::pluginManager().pluginObjects();
	for (auto* pluginObject : plugins)
	{
		if (pluginObject == nullptr)
		{
			continue;
		}

		auto* pluginInterface = qobject_cast<PluginInterface*>(pluginObject);
		auto* pageInterface = qobject_cast<ConfigurationPagePluginInterface*>(pluginObject);
		if (pluginInterface == nullptr || pageInterface == nullptr)
		{
			continue;
		}

		auto* page = pageInterface->newConfigurationPage();
		if (page == nullptr)
		{
			continue;
		}

		m_ui->configPages->addWidget(page);

		auto* item = new QListWidgetItem(page->windowIcon(), page->windowTitle(), m_ui->pageSelector);
		item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
		item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(page));
	}

	// the rows are painted no wider than the list's viewport, inside its frame (and the style sheet's padding)
	// and beside the scroll bar that comes once the window is lower than the rows
	auto* selector = m_ui->pageSelector;
	selector->ensurePolished();
	const auto frame = selector->contentsMargins();
	selector->setMinimumSize(selector->sizeHintForColumn(0) + 3 * selector->spacing() + frame.left() + frame.right() +
								 selector->verticalScrollBar()->sizeHint().width(),
							 selector->minimumHeight());
}



void MainWindow::setConfigurationChanged(bool changed)
{
	m_configChanged = changed;
	m_ui->buttonBox->setEnabled(changed);
}



void MainWindow::updateView()
{
	if (m_ui->viewModeAdvanced->isChecked())
	{
		switchToAdvancedView();
	}
	else
	{
		switchToStandardView();
	}

	QTimer::singleShot(0, this, &MainWindow::updateSizes);
}



void MainWindow::switchToStandardView()
{
	const auto widgets = findChildren<QWidget*>();
	for (auto* widget : widgets)
	{
		const auto flags = Configuration::UiMapping::flags(widget);
		if (flags.testAnyFlags(Configuration::Property::Flag::Advanced | Configuration::Property::Flag::Hidden))
		{
			widget->hide();
		}
	}

	auto* selector = m_ui->pageSelector;
	for (int row = 0; row < selector->count(); ++row)
	{
		auto* item = selector->item(row);
		auto* page = pluginPage(item);
		if (page == nullptr)
		{
			continue;
		}

		const auto advanced = Configuration::UiMapping::flags(page).testFlag(Configuration::Property::Flag::Advanced);
		item->setHidden(advanced);
		page->setVisible(row == selector->currentRow());
		if (advanced && row == selector->currentRow())
		{
			selector->setCurrentRow(0);
		}
	}
}



void MainWindow::switchToAdvancedView()
{
	const auto widgets = findChildren<QWidget*>();
	for (auto* widget : widgets)
	{
		if (Configuration::UiMapping::flags(widget).testFlag(Configuration::Property::Flag::Advanced))
		{
			widget->show();
		}
	}

	auto* selector = m_ui->pageSelector;
	for (int row = 0; row < selector->count(); ++row)
	{
		selector->item(row)->setHidden(false);
		if (auto* page = m_ui->configPages->widget(row))
		{
			page->setVisible(row == selector->currentRow());
		}
	}
}



void MainWindow::updateSizes()
{
	const auto* currentPage = m_ui->configPages->currentWidget();
	m_ui->configPages->setMinimumSize(m_ui->scrollArea->width() - m_ui->scrollArea->verticalScrollBar()->width(),
									  currentPage ? qMax(0, currentPage->minimumSizeHint().height()) : 0);
}



void MainWindow::reportError(const QString& errorString)
{
	qCritical() << errorString;

	QMessageBox::critical(this, tr("Lumeno Settings"), errorString);
}
