#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "FileCollectController.h"
#include "FileCollectDialog.h"
#include "FileCollectTreeModel.h"
#include "Filesystem.h"
#include "ProgressItemDelegate.h"
#include "TalvoCore.h"

#include "ui_FileCollectDialog.h"

FileCollectDialog::FileCollectDialog(FileCollectController* controller, QWidget* parent) :
	QDialog(parent),
	m_controller(controller),
	m_ui(new Ui::FileCollectDialog),
	m_treeModel(new FileCollectTreeModel(controller, this))
{
	m_ui->setupUi(this);
	m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Start"));

	m_ui->collectionsTreeView->setItemDelegateForColumn(FileCollectTreeModel::ProgressColumn, new ProgressItemDelegate(this));
	m_ui->collectionsTreeView->setModel(m_treeModel);

	m_ui->sourceDirectoryEdit->setText(m_controller->sourceDirectory());
	m_ui->filePatternEdit->setText(m_controller->filePattern());
	m_ui->destinationDirectoryEdit->setText(m_controller->baseOutputDirectory());

	connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &FileCollectDialog::accept);
	connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &FileCollectDialog::reject);
	connect(m_ui->browseDestinationDirectoryButton, &QToolButton::clicked, this, &FileCollectDialog::browseDestinationDirectory);
	// a dialog opened on a run that goes on shows where it stands
	m_ui->progressBar->setValue(m_controller->overallProgress());
	connect(m_controller, &FileCollectController::overallProgressChanged, this,
			[this]() { m_ui->progressBar->setValue(m_controller->overallProgress()); });
	connect(m_controller, &FileCollectController::started, this, [this]() {
		m_ui->settingsGroupBox->setEnabled(false);
		m_ui->buttonBox->setStandardButtons(QDialogButtonBox::Cancel);
	});
	connect(m_controller, &FileCollectController::finished, this, &FileCollectDialog::showFinished);

	auto* screen = parent ? parent->screen() : this->screen();
	const auto available = screen->availableSize();
	move(available.width() / 8, available.height() / 8);
	resize(qRound(available.width() * 3 / 4.0), qRound(available.height() * 3 / 4.0));
}



FileCollectDialog::~FileCollectDialog()
{
	delete m_ui;
}



void FileCollectDialog::accept()
{
	if (m_ui->buttonBox->button(QDialogButtonBox::Open) != nullptr)
	{
		QDesktopServices::openUrl(QUrl::fromLocalFile(m_controller->outputDirectory() + QDir::separator()));
		return;
	}

	startCollection();
}



void FileCollectDialog::reject()
{
	if (m_controller->isStarted())
	{
		m_controller->stop();
		m_ui->buttonBox->setStandardButtons(QDialogButtonBox::Close);
		return;
	}

	QDialog::reject();
}



void FileCollectDialog::browseDestinationDirectory()
{
	const auto directory = QFileDialog::getExistingDirectory(this, tr("Select destination directory"),
															 m_ui->destinationDirectoryEdit->text(), QFileDialog::ShowDirsOnly);
	if (directory.isEmpty() == false)
	{
		m_ui->destinationDirectoryEdit->setText(directory);
		m_controller->setOutputDirectory(directory);
	}
}



void FileCollectDialog::startCollection()
{
	switch (m_controller->collectionDirectory())
	{
	case FileCollectController::CollectionDirectory::DateTimeSubdirectory:
		m_controller->setCollectionName(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm")));
		break;
	case FileCollectController::CollectionDirectory::PromptUserForName:
	{
		const auto name = QInputDialog::getText(this, tr("Enter collection name"),
												tr("Please enter a name for this file collection:"), QLineEdit::Normal, {});
		if (name.isEmpty())
		{
			return;
		}
		m_controller->setCollectionName(name);
		break;
	}
	case FileCollectController::CollectionDirectory::DestinationDirectory:
		break;
	}

	const auto sourceDirectory = m_ui->sourceDirectoryEdit->text().trimmed();
	if (sourceDirectory.isEmpty() == false)
	{
		m_controller->setSourceDirectory(sourceDirectory);
	}
	const auto filePattern = m_ui->filePatternEdit->text().trimmed();
	if (filePattern.isEmpty() == false)
	{
		m_controller->setFilePattern(filePattern);
	}
	m_controller->setSubfolderHandling(FileCollectController::SubfolderHandling(m_ui->subfolderHandlingComboBox->currentIndex()));

	if (TalvoCore::filesystem().ensurePathExists(m_controller->outputDirectory()) == false)
	{
		qCritical() << "could not create output directory" << m_controller->outputDirectory();
		QMessageBox::critical(this, tr("Output directory creation failed"),
							  tr("The output directory \"%1\" does not exist and could not be created. Please check the "
								 "configuration and the file permissions for the configured destination directory.")
								  .arg(m_controller->outputDirectory()),
							  QMessageBox::Ok);
		return;
	}

	if (m_controller->isStarted() == false)
	{
		m_controller->start();
	}
}



void FileCollectDialog::showFinished()
{
	m_ui->buttonBox->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Close);
	auto* openButton = m_ui->buttonBox->button(QDialogButtonBox::Open);
	openButton->setText(tr("Open output directory"));
	openButton->setIcon(QIcon(QStringLiteral(":/core/document-open%1.png")
								  .arg(TalvoCore::useDarkMode() ? QStringLiteral("-dark") : QString())));
}
