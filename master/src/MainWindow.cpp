#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSplitter>

#include "AboutDialog.h"
#include "AccessControlProvider.h"
#include "AuthenticationCredentials.h"
#include "BuiltinFeatures.h"
#include "ComputerControlListModel.h"
#include "ComputerManager.h"
#include "ComputerSelectPanel.h"
#include "FeatureManager.h"
#include "MainToolBar.h"
#include "MainWindow.h"
#include "MonitoringMode.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "ScreenshotManagementPanel.h"
#include "SlideshowPanel.h"
#include "SpotlightPanel.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "ToolButton.h"
#include "UserConfig.h"

#include "ui_MainWindow.h"

namespace {

const auto SplitterStyleSheet = QStringLiteral("QSplitter::handle:hover{background-color:#d9252d;}");

Feature::Uid monitoringModeUid()
{
	return TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().uid();
}

int modeButtonId(Feature::Uid uid)
{
	return int(qHash(uid, 0));
}

QSize originalSize(const QWidget* widget)
{
	return widget->property(MainWindow::OriginalSizeProperty).toSize();
}

}



MainWindow::MainWindow(TalvoMaster& master, QWidget* parent) :
	QMainWindow(parent),
	m_ui(std::make_unique<Ui::MainWindow>()),
	m_master(master),
	m_modeButtonGroup(new QButtonGroup(this))
{
	// the grid clamps what it reads into its range; a stored size outside it starts at the default
	const auto storedScreenSize = m_master.userConfig().monitoringScreenSize();

	if (objectName().isEmpty())
	{
		setObjectName(QStringLiteral("MainWindow"));
	}
	m_ui->setupUi(this);

	auto& userConfig = m_master.userConfig();
	restoreState(QByteArray::fromBase64(userConfig.windowState().toUtf8()));
	restoreGeometry(QByteArray::fromBase64(userConfig.windowGeometry().toUtf8()));

	fillStatusBar();
	createSplitters();
	restoreSplitterStates();
	m_ui->centralLayout->addWidget(m_splitters.last());

	if (TalvoCore::config().autoOpenComputerSelectPanel())
	{
		m_ui->computerSelectPanelButton->setChecked(true);
	}

	connectViewControls(storedScreenSize);

	// every button of the window so far; the feature buttons come with their own size
	for (auto* button : findChildren<QToolButton*>())
	{
		button->setIconSize(QSize(StatusBarIconSize, StatusBarIconSize));
	}

	replaceIconsForDarkMode();

	// the feature bar cannot be hidden and always sits at the top, whatever the stored state said
	if (auto* layout = m_ui->toolBar->layout())
	{
		layout->setSpacing(ToolBarLayoutSpacing);
	}
	m_ui->toolBar->toggleViewAction()->setEnabled(false);
	addToolBar(Qt::TopToolBarArea, m_ui->toolBar);

	createFeatureButtons();
	refreshFeatureMenus();

	if (auto* monitoringButton = m_modeButtonGroup->button(modeButtonId(monitoringModeUid())))
	{
		monitoringButton->setChecked(true);
	}
}



MainWindow::~MainWindow()
{
	m_ui->computerMonitoringWidget->saveConfiguration();
}



bool MainWindow::checkAuthentication()
{
	if (TalvoCore::instance()->initAuthentication())
	{
		return true;
	}

	if (TalvoCore::config().authenticationMethod() == TalvoCore::AuthenticationMethod::KeyFileAuthentication)
	{
		QMessageBox::information(nullptr, tr("Authentication impossible"),
								 tr("No authentication key files were found or your current ones are outdated. "
									"Please create new key files using Lumeno Settings. Alternatively set up "
									"logon authentication using Lumeno Settings. Otherwise you won't be able to "
									"access computers using Lumeno."),
								 QMessageBox::Ok);
	}

	return false;
}



bool MainWindow::initAccessControl()
{
	if (TalvoCore::config().accessControlForMasterEnabled() == false)
	{
		return true;
	}

	const auto& credentials = TalvoCore::authenticationCredentials();
	const auto user = credentials.hasCredentials(AuthenticationCredentials::Type::LogonPassword)
						  ? credentials.logonUsername()
						  : TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);

	const auto result = TalvoCore::builtinFeatures().accessControlProvider().checkAccess(
		user, QHostAddress(QHostAddress::LocalHost).toString(), {});
	if (result.access == AccessControlProvider::Verdict::Refused)
	{
		qWarning() << Q_FUNC_INFO << "user" << user << "is not allowed to access computers";
		QMessageBox::critical(nullptr, tr("Access denied"),
							  tr("According to the local configuration you're not allowed to access computers in the "
								 "network. Please log in with a different account or let your system administrator "
								 "check the local configuration."),
							  QMessageBox::Ok);
		return false;
	}

	return true;
}



ComputerControlInterfaceList MainWindow::chosenComputers() const
{
	return m_ui->computerMonitoringWidget->selectedComputerControlInterfaces();
}



void MainWindow::refreshFeatureMenus()
{
	for (const auto& feature : m_master.features())
	{
		const auto buttons = m_ui->toolBar->findChildren<QToolButton*>(feature.name());
		if (buttons.isEmpty() == false)
		{
			fillFeatureMenu(buttons.first(), feature);
		}
	}
}



void MainWindow::showAboutDialog()
{
	AboutDialog(this).exec();
}



bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
	if (event->type() == QEvent::Resize)
	{
		const auto size = static_cast<QResizeEvent*>(event)->size();
		if (size.width() > 0 && size.height() > 0)
		{
			watched->setProperty(OriginalSizeProperty, size);
		}
	}

	return QObject::eventFilter(watched, event);
}



void MainWindow::keyPressEvent(QKeyEvent* event)
{
	switch (event->key())
	{
	case Qt::Key_F5:
		if (auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory())
		{
			directory->update();
		}
		m_master.computerControlListModel()->reload();
		event->accept();
		break;
	case Qt::Key_F11:
		setWindowState(windowState() ^ Qt::WindowFullScreen);
		event->accept();
		break;
	default:
		QMainWindow::keyPressEvent(event);
		break;
	}
}



void MainWindow::closeEvent(QCloseEvent* event)
{
	if (m_master.currentMode() != monitoringModeUid())
	{
		const auto feature = TalvoCore::featureManager().feature(m_master.currentMode());
		QMessageBox::information(this, tr("Feature active"),
								 tr("The feature \"%1\" is still active. Please stop it before closing Lumeno.")
									 .arg(feature.displayName()));
		event->ignore();
		return;
	}

	saveSplitterStates();
	m_master.userConfig().setWindowState(QString::fromLatin1(saveState().toBase64()));
	m_master.userConfig().setWindowGeometry(QString::fromLatin1(saveGeometry().toBase64()));

	QMainWindow::closeEvent(event);
}



void MainWindow::fillStatusBar()
{
	auto* statusBar = m_ui->statusBar;
	const QList<std::pair<QWidget*, int>> widgets{
		{m_ui->panelButtons, 0},
		{m_ui->spacerLabel1, 0},
		{m_ui->filterLineEdit, 2},
		{m_ui->filterPoweredOnComputersButton, 0},
		{m_ui->filterComputersWithLoggedOnUsersButton, 0},
		{m_ui->spacerLabel2, 1},
		{m_ui->gridSizeSlider, 2},
		{m_ui->autoAdjustComputerIconSizeButton, 0},
		{m_ui->spacerLabel3, 0},
		{m_ui->useCustomComputerPositionsButton, 0},
		{m_ui->alignComputersButton, 0},
		{m_ui->spacerLabel4, 0},
		{m_ui->aboutButton, 0}};
	for (const auto& [widget, stretch] : widgets)
	{
		statusBar->addWidget(widget, stretch);
	}
}



void MainWindow::createSplitters()
{
	auto* mainSplitter = new QSplitter(Qt::Horizontal, m_ui->centralWidget);
	mainSplitter->setObjectName(QStringLiteral("MainSplitter"));
	auto* monitoringSplitter = new QSplitter(Qt::Vertical, mainSplitter);
	monitoringSplitter->setObjectName(QStringLiteral("MonitoringSplitter"));
	auto* slideshowSpotlightSplitter = new QSplitter(Qt::Horizontal, monitoringSplitter);
	slideshowSpotlightSplitter->setObjectName(QStringLiteral("SlideshowSpotlightSplitter"));

	auto* computerSelectPanel = new ComputerSelectPanel(m_master.computerManager());
	auto* screenshotManagementPanel = new ScreenshotManagementPanel;
	auto* slideshowPanel = new SlideshowPanel(m_master.userConfig(), m_ui->computerMonitoringWidget);
	auto* spotlightPanel = new SpotlightPanel(m_master.userConfig(), m_ui->computerMonitoringWidget);

	slideshowSpotlightSplitter->addWidget(slideshowPanel);
	slideshowSpotlightSplitter->addWidget(spotlightPanel);
	slideshowSpotlightSplitter->setStretchFactor(0, 1);
	slideshowSpotlightSplitter->setStretchFactor(1, 1);

	monitoringSplitter->addWidget(slideshowSpotlightSplitter);
	monitoringSplitter->addWidget(m_ui->computerMonitoringWidget);
	monitoringSplitter->setStretchFactor(0, 1);
	monitoringSplitter->setStretchFactor(1, 1);

	mainSplitter->addWidget(computerSelectPanel);
	mainSplitter->addWidget(screenshotManagementPanel);
	mainSplitter->addWidget(monitoringSplitter);
	mainSplitter->setStretchFactor(2, 1);

	m_panels = {{computerSelectPanel, m_ui->computerSelectPanelButton},
				{screenshotManagementPanel, m_ui->screenshotManagementPanelButton},
				{slideshowPanel, m_ui->slideshowPanelButton},
				{spotlightPanel, m_ui->spotlightPanelButton}};
	for (const auto& [panel, button] : std::as_const(m_panels))
	{
		panel->hide();
		panel->installEventFilter(this);
		connect(button, &QToolButton::toggled, panel, &QWidget::setVisible);
	}

	// in the order their states are restored: inner ones first
	m_splitters = {slideshowSpotlightSplitter, monitoringSplitter, mainSplitter};
	for (auto* splitter : std::as_const(m_splitters))
	{
		splitter->setChildrenCollapsible(false);
	}
}



void MainWindow::restoreSplitterStates()
{
	const auto states = m_master.userConfig().splitterStates();

	for (auto* splitter : std::as_const(m_splitters))
	{
		splitter->setHandleWidth(SplitterHandleWidth);
		splitter->setStyleSheet(SplitterStyleSheet);
		splitter->installEventFilter(this);

		const auto horizontal = splitter->orientation() == Qt::Horizontal;
		const auto values = states.value(splitter->objectName()).toArray();
		QList<int> sizes;
		for (int i = 0; i < values.size(); ++i)
		{
			const auto value = values[i].toInt();
			auto* widget = splitter->widget(i);

			const auto panel = std::find_if(m_panels.cbegin(), m_panels.cend(),
											[widget](const std::pair<QWidget*, QToolButton*>& entry) { return entry.first == widget; });
			if (widget && panel != m_panels.cend())
			{
				widget->setVisible(value > 0);
				panel->second->setChecked(value > 0);
			}

			if (widget)
			{
				if (horizontal)
				{
					widget->resize(qAbs(value), widget->height());
				}
				else
				{
					widget->resize(widget->width(), qAbs(value));
				}
				widget->setProperty(OriginalSizeProperty, widget->size());
			}
			sizes.append(qAbs(value));
		}
		splitter->setSizes(sizes);
	}

	const auto unknown = [](const QWidget* widget) { return widget->property(OriginalSizeProperty).isValid() == false; };
	auto* slideshowSpotlightSplitter = m_splitters[0];
	auto* monitoringSplitter = m_splitters[1];
	if (unknown(m_panels[3].first) || unknown(m_panels[2].first))
	{
		slideshowSpotlightSplitter->setSizes({DefaultSplitterSize, DefaultSplitterSize});
	}
	if (unknown(slideshowSpotlightSplitter) || unknown(m_ui->computerMonitoringWidget))
	{
		monitoringSplitter->setSizes({DefaultSplitterSize, DefaultSplitterSize});
	}
}



void MainWindow::saveSplitterStates()
{
	QJsonObject states;
	for (auto* splitter : findChildren<QSplitter*>())
	{
		const auto horizontal = splitter->orientation() == Qt::Horizontal;
		const auto sizes = splitter->sizes();
		QJsonArray values;
		// the sizes of hidden children are taken from the visible ones after them
		int hidden = 0;
		for (int i = 0; i < sizes.size(); ++i)
		{
			const auto* widget = splitter->widget(i);
			const auto size = sizes[i];
			const auto original = originalSize(widget);
			const auto geometry = widget->geometry();
			if ((geometry.width() > 0 && geometry.height() > 0) || (original.width() <= 0 && original.height() <= 0))
			{
				values.append(size - hidden);
			}
			else
			{
				const auto extent = horizontal ? original.width() : original.height();
				values.append(-extent);
				hidden += extent;
			}
		}
		states[splitter->objectName()] = values;
	}

	m_master.userConfig().setSplitterStates(states);
}



void MainWindow::connectViewControls(int storedScreenSize)
{
	auto* view = m_ui->computerMonitoringWidget;
	auto& userConfig = m_master.userConfig();

	connect(m_ui->filterLineEdit, &QLineEdit::textChanged, this, [view](const QString& text) { view->setSearchFilter(text); });
	connect(m_ui->filterPoweredOnComputersButton, &QToolButton::toggled, this,
			[view](bool checked) { view->setFilterPoweredOnComputers(checked); });
	connect(m_ui->filterComputersWithLoggedOnUsersButton, &QToolButton::toggled, this,
			[view](bool checked) { view->setFilterComputersWithLoggedOnUsers(checked); });

	m_ui->filterPoweredOnComputersButton->setChecked(userConfig.filterPoweredOnComputers());
	m_ui->filterComputersWithLoggedOnUsersButton->setChecked(userConfig.filterComputersWithLoggedOnUsers());

	m_ui->gridSizeSlider->setMinimum(ComputerMonitoringView::MinimumComputerScreenSize);
	m_ui->gridSizeSlider->setMaximum(ComputerMonitoringView::MaximumComputerScreenSize);
	m_ui->autoAdjustComputerIconSizeButton->setChecked(view->autoAdjustComputerScreenSize());

	connect(m_ui->gridSizeSlider, &QSlider::valueChanged, this, [view](int value) { view->setComputerScreenSize(value); });
	connect(view, &ComputerMonitoringWidget::computerScreenSizeAdjusted, m_ui->gridSizeSlider, &QSlider::setValue);
	connect(m_ui->autoAdjustComputerIconSizeButton, &QToolButton::toggled, this, [this, view](bool checked) {
		view->setAutoAdjustComputerScreenSize(checked);
		m_master.userConfig().setAutoAdjustMonitoringIconSize(checked);
	});

	const auto size = storedScreenSize >= ComputerMonitoringView::MinimumComputerScreenSize
						  ? storedScreenSize
						  : ComputerMonitoringView::DefaultComputerScreenSize;
	m_ui->gridSizeSlider->setValue(size);
	view->setComputerScreenSize(size);

	const auto suffix = TalvoCore::useDarkMode() ? QStringLiteral("-dark") : QString();
	auto* arrangementMenu = new QMenu(this);
	arrangementMenu->addAction(QIcon(QStringLiteral(":/core/document-open%1.png").arg(suffix)), tr("Load computer positions"),
							   this, &MainWindow::loadComputerPositions);
	arrangementMenu->addAction(QIcon(QStringLiteral(":/core/document-save%1.png").arg(suffix)), tr("Save computer positions"),
							   this, &MainWindow::saveComputerPositions);
	m_ui->useCustomComputerPositionsButton->setMenu(arrangementMenu);

	m_ui->useCustomComputerPositionsButton->setChecked(userConfig.useCustomComputerPositions());
	connect(m_ui->useCustomComputerPositionsButton, &QToolButton::toggled, this,
			[view](bool checked) { view->setUseCustomComputerPositions(checked); });
	connect(m_ui->alignComputersButton, &QToolButton::clicked, this, [view]() { view->alignComputers(); });
}



void MainWindow::replaceIconsForDarkMode()
{
	if (TalvoCore::useDarkMode() == false)
	{
		return;
	}

	const QList<std::pair<QToolButton*, QString>> icons{
		{m_ui->aboutButton, QStringLiteral(":/core/help-about-dark.png")},
		{m_ui->filterComputersWithLoggedOnUsersButton, QStringLiteral(":/core/user-group-new-dark.png")},
		{m_ui->autoAdjustComputerIconSizeButton, QStringLiteral(":/master/zoom-fit-best-dark.png")},
		{m_ui->alignComputersButton, QStringLiteral(":/master/align-grid-dark.png")},
		{m_ui->useCustomComputerPositionsButton, QStringLiteral(":/master/exchange-positions-zorder-dark.png")},
		{m_ui->filterPoweredOnComputersButton, QStringLiteral(":/master/powered-on-dark.png")}};
	for (const auto& [button, icon] : icons)
	{
		button->setIcon(QIcon(icon));
	}
}



void MainWindow::createFeatureButtons()
{
	for (const auto& feature : m_master.features())
	{
		if (feature.testFlag(Feature::Flag::Meta))
		{
			continue;
		}

		auto* button = new ToolButton(QIcon(feature.iconUrl()), feature.displayName(), feature.displayNameActive(),
									  feature.description(), feature.shortcut());
		connect(button, &QToolButton::clicked, this, [this, feature]() { runFeatureButton(feature); });
		button->setObjectName(feature.name());
		button->addTo(m_ui->toolBar);

		if (feature.testFlag(Feature::Flag::Mode))
		{
			button->setCheckable(true);
			m_modeButtonGroup->addButton(button, modeButtonId(feature.uid()));
		}
	}
}



void MainWindow::runFeatureButton(const Feature& feature)
{
	m_master.runFeature(feature);
	checkCurrentModeButton();
	if (feature.testFlag(Feature::Flag::Mode))
	{
		refreshFeatureMenus();
	}
}



void MainWindow::checkCurrentModeButton()
{
	if (m_master.currentMode() == monitoringModeUid())
	{
		if (auto* button = m_modeButtonGroup->button(modeButtonId(monitoringModeUid())))
		{
			button->setChecked(true);
		}
	}
}



void MainWindow::fillFeatureMenu(QToolButton* button, const Feature& feature)
{
	if (auto* menu = button->menu())
	{
		menu->close();
		menu->deleteLater();
		button->setMenu(nullptr);
	}

	const auto children = m_master.childFeatures(feature.uid());
	// a running mode offers no child menu
	if (children.isEmpty() || (feature.testFlag(Feature::Flag::Mode) && button->isChecked()))
	{
		return;
	}

	auto* menu = new QMenu(button);
	menu->setObjectName(feature.name());
	menu->setToolTipsVisible(true);
	for (const auto& child : children)
	{
		auto* action = menu->addAction(QIcon(child.iconUrl()), child.displayName());
		action->setShortcut(child.shortcut());
		action->setToolTip(child.description());
		action->setObjectName(child.uid().toString());
		if (child.testFlag(Feature::Flag::Option))
		{
			action->setCheckable(true);
			action->setChecked(child.testFlag(Feature::Flag::Checked));
		}
		connect(action, &QAction::triggered, this, [this, feature, child]() { runChildFeature(feature, child); });
	}
	button->setMenu(menu);
	button->setPopupMode(QToolButton::InstantPopup);
}



void MainWindow::runChildFeature(const Feature& parentFeature, const Feature& child)
{
	m_master.runFeature(child);
	if (parentFeature.testFlag(Feature::Flag::Mode) && child.testFlag(Feature::Flag::Option) == false)
	{
		const auto buttons = m_ui->toolBar->findChildren<QToolButton*>(parentFeature.name());
		if (buttons.isEmpty() == false)
		{
			buttons.first()->setChecked(true);
		}
	}
	refreshFeatureMenus();
}



void MainWindow::loadComputerPositions()
{
	const auto fileName = QFileDialog::getOpenFileName(this, tr("Load computer positions"), QDir::homePath(),
													   tr("JSON files (*.json)"));
	if (fileName.isEmpty())
	{
		return;
	}

	QFile file(fileName);
	if (file.open(QFile::ReadOnly) == false)
	{
		return;
	}

	// the nesting of the per-user settings file, so that one can be loaded as well
	const auto& property = m_master.userConfig().computerPositionsProperty();
	const auto positions = QJsonDocument::fromJson(file.readAll())
							   .object()
							   .value(property.parentKey())
							   .toObject()
							   .value(property.key())
							   .toObject()
							   .value(QStringLiteral("JsonStoreArray"))
							   .toArray();

	auto* view = m_ui->computerMonitoringWidget;
	view->loadPositions(positions);
	view->setUseCustomComputerPositions(true);
	view->doItemsLayout();
}



void MainWindow::saveComputerPositions()
{
	const auto fileName = QFileDialog::getSaveFileName(this, tr("Save computer positions"), QDir::homePath(),
													   tr("JSON files (*.json)"));
	if (fileName.isEmpty())
	{
		return;
	}

	const auto& property = m_master.userConfig().computerPositionsProperty();
	const QJsonObject document{
		{property.parentKey(),
		 QJsonObject{{property.key(),
					  QJsonObject{{QStringLiteral("JsonStoreArray"), m_ui->computerMonitoringWidget->savePositions()}}}}}};

	// written beside the old file and moved over it, so that a failed save leaves that one as it was;
	// a full disk may take part of the data only
	const auto data = QJsonDocument(document).toJson(QJsonDocument::Indented);
	QSaveFile file(fileName);
	if (file.open(QFile::WriteOnly | QFile::Truncate) == false || file.write(data) != data.size() ||
		file.commit() == false)
	{
		file.cancelWriting();
		qWarning() << Q_FUNC_INFO << "could not write" << fileName << file.errorString();
		QMessageBox::critical(this, tr("File error"),
							  tr("Could not write the computer positions to %1! Please check the file access "
								 "permissions.")
								  .arg(fileName));
	}
}
