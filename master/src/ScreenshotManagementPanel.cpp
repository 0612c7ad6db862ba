#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>

#include "Filesystem.h"
#include "Screenshot.h"
#include "ScreenshotManagementPanel.h"
#include "ScreenshotNameDelegate.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

#include "ui_ScreenshotManagementPanel.h"

ScreenshotManagementPanel::ScreenshotManagementPanel(QWidget* parent) :
	QWidget(parent),
	m_ui(std::make_unique<Ui::ScreenshotManagementPanel>()),
	m_model(new QStringListModel(this)),
	m_watcher(new QFileSystemWatcher(this)),
	m_reloadTimer(new QTimer(this))
{
	m_ui->setupUi(this);

	auto& filesystem = TalvoCore::filesystem();
	filesystem.ensurePathExists(TalvoCore::config().screenshotDirectory());

	const auto directory = filesystem.screenshotDirectoryPath();
	if (m_watcher->addPath(directory) == false)
	{
		qWarning() << Q_FUNC_INFO << "could not watch the screenshot directory" << directory;
	}
	connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ScreenshotManagementPanel::updateList);

	m_reloadTimer->setInterval(ReloadDelay);
	m_reloadTimer->setSingleShot(true);
	connect(m_reloadTimer, &QTimer::timeout, this, &ScreenshotManagementPanel::updateList);
	connect(&filesystem, &Filesystem::screenshotDirectoryModified, m_reloadTimer, qOverload<>(&QTimer::start));

	m_ui->list->setModel(m_model);
	m_ui->list->setItemDelegate(new ScreenshotNameDelegate(m_ui->list));
	// the names wrap to the list's width, so their heights follow it
	m_ui->list->setResizeMode(QListView::Adjust);
	m_ui->list->setWordWrap(true);
	m_ui->list->setTextElideMode(Qt::ElideNone);
	connect(m_ui->list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
			[this](const QModelIndex& current) { showPreview(Screenshot(filePath(current))); });

	connect(m_ui->list, &QListView::activated, this, &ScreenshotManagementPanel::openCurrentScreenshot);
	connect(m_ui->showBtn, &QPushButton::clicked, this, &ScreenshotManagementPanel::openCurrentScreenshot);
	connect(m_ui->deleteBtn, &QPushButton::clicked, this, &ScreenshotManagementPanel::deleteScreenshots);

	if (TalvoCore::useDarkMode())
	{
		m_ui->showBtn->setIcon(QIcon(QStringLiteral(":/core/edit-find-dark.png")));
	}

	updateList();
}



ScreenshotManagementPanel::~ScreenshotManagementPanel() = default;



void ScreenshotManagementPanel::resizeEvent(QResizeEvent* event)
{
	const auto width = contentsRect().width();
	m_ui->previewLbl->setMaximumSize(width, width * PreviewAspectHeight / PreviewAspectWidth);

	QWidget::resizeEvent(event);
}



void ScreenshotManagementPanel::updateList()
{
	auto* selection = m_ui->list->selectionModel();
	const auto current = m_ui->list->currentIndex().data().toString();
	QStringList selected;
	for (const auto& index : selection->selectedIndexes())
	{
		selected.append(index.data().toString());
	}

	const QDir directory(TalvoCore::filesystem().screenshotDirectoryPath());
	m_model->setStringList(directory.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name));

	// the selection is what Delete removes: a reload keeps it as the user left it, by name, and making the
	// current row current again must not select it as well
	QItemSelection kept;
	for (const auto& name : std::as_const(selected))
	{
		const auto index = m_model->index(int(m_model->stringList().indexOf(name)));
		if (index.isValid())
		{
			kept.select(index, index);
		}
	}
	selection->select(kept, QItemSelectionModel::ClearAndSelect);

	const auto row = current.isEmpty() ? -1 : int(m_model->stringList().indexOf(current));
	if (row >= 0)
	{
		selection->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
	}
	else
	{
		// a deleted file's picture must not stay as if it were still there
		selection->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
		showPreview(Screenshot());
	}
}



QString ScreenshotManagementPanel::filePath(const QModelIndex& index) const
{
	return TalvoCore::filesystem().screenshotDirectoryPath() + QLatin1Char('/') + index.data().toString();
}



void ScreenshotManagementPanel::showPreview(const Screenshot& screenshot)
{
	m_ui->previewLbl->setPixmap(QPixmap::fromImage(screenshot.image()));
	m_ui->userLbl->setText(screenshot.user());
	m_ui->hostLbl->setText(screenshot.host());
	m_ui->dateLbl->setText(screenshot.date());
	m_ui->timeLbl->setText(screenshot.time());
}



void ScreenshotManagementPanel::openScreenshot(const QModelIndex& index)
{
	const auto path = filePath(index);

	const QPixmap pixmap(path);
	if (pixmap.isNull())
	{
		// an empty window would pass for a blank screen
		qWarning() << Q_FUNC_INFO << "could not read" << path;
		QMessageBox::warning(this, tr("Screenshot"),
							 tr("The screenshot %1 could not be opened.").arg(QDir::toNativeSeparators(path)));
		return;
	}

	// one window per call, gone when it is closed
	auto* label = new QLabel;
	label->setPixmap(pixmap);
	label->setScaledContents(true);
	label->setWindowTitle(QFileInfo(path).fileName());
	label->setAttribute(Qt::WA_DeleteOnClose);

	// a screenshot as large as the computer's screen would reach beyond the teacher's
	const auto* screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
	if (screen)
	{
		label->setGeometry(showWindowGeometry(pixmap.size(), screen->availableGeometry()));
	}
	label->showNormal();
}



QRect ScreenshotManagementPanel::showWindowGeometry(const QSize& imageSize, const QRect& available)
{
	// room for the frame that the window manager adds around the window
	const QSize room(available.width() * ShowWindowScreenShare / 100, available.height() * ShowWindowScreenShare / 100);

	auto size = imageSize;
	if (size.width() > room.width() || size.height() > room.height())
	{
		// the label stretches the picture to its size: only the picture's own shape keeps it undistorted
		size = size.scaled(room, Qt::KeepAspectRatio);
	}
	size = size.expandedTo(QSize(1, 1));

	QRect geometry(QPoint(0, 0), size);
	geometry.moveCenter(available.center());
	return geometry;
}



void ScreenshotManagementPanel::openCurrentScreenshot()
{
	const auto current = m_ui->list->currentIndex();
	if (current.isValid())
	{
		openScreenshot(current);
	}
}



void ScreenshotManagementPanel::deleteScreenshots()
{
	// the files are taken by name before asking: a screenshot arriving while the question is open
	// reloads the list, and its rows would then name other files
	QStringList paths;
	for (const auto& index : m_ui->list->selectionModel()->selectedIndexes())
	{
		paths.append(filePath(index));
	}

	if (paths.size() > 1 &&
		QMessageBox::question(this, tr("Screenshot"), tr("Do you really want to delete all selected screenshots?"),
							  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
	{
		return;
	}

	for (const auto& path : std::as_const(paths))
	{
		if (QFile::remove(path) == false)
		{
			qWarning() << Q_FUNC_INFO << "could not delete" << path;
		}
	}

	updateList();
}
