#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMap>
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
		m_ui->resultLabel->hide();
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

	// finished marks alone do not tell that nothing was there to collect, nor where it was looked for
	const auto text = nothingMatchedText(emptySearches(), int(m_controller->collections().size()), m_controller->filePattern());
	m_ui->resultLabel->setText(text);
	m_ui->resultLabel->setVisible(text.isEmpty() == false);
}



QList<FileCollectDialog::EmptySearch> FileCollectDialog::emptySearches() const
{
	QList<EmptySearch> searches;
	for (const auto& entry : m_controller->collections())
	{
		const auto& collection = entry.second;
		// a computer that has not answered yet has no list at all
		if (collection.state != FileCollection::State::Scheduled && collection.files.isEmpty())
		{
			searches.append({collection.name, m_controller->searchedDirectory(collection)});
		}
	}
	return searches;
}



QString FileCollectDialog::nothingMatchedText(const QList<EmptySearch>& emptySearches, int computerCount, const QString& pattern)
{
	if (emptySearches.isEmpty())
	{
		return {};
	}

	// the folders in the order of the computers, each with the computers that searched it
	QStringList folders;
	QMap<QString, QStringList> namesByFolder;
	for (const auto& search : emptySearches)
	{
		if (namesByFolder.contains(search.folder) == false)
		{
			folders.append(search.folder);
		}
		namesByFolder[search.folder].append(search.name);
	}

	QString headline;
	if (emptySearches.size() >= computerCount)
	{
		headline = pattern.isEmpty() ? tr("No files matched.") : tr("No files matched \"%1\".").arg(pattern);
	}
	else
	{
		const auto empty = QString::number(emptySearches.size());
		const auto all = QString::number(computerCount);
		// one call with all values: a pattern's own %2 stays as typed
		headline = pattern.isEmpty() ? tr("No files matched on %1 of %2 computers.").arg(empty, all)
									 : tr("No files matched \"%1\" on %2 of %3 computers.").arg(pattern, empty, all);
	}

	if (folders.size() == 1)
	{
		return headline + QLatin1Char(' ') + tr("Folder searched: %1").arg(folders.first());
	}

	QStringList named;
	for (const auto& folder : folders.mid(0, MaximumNamedFolders))
	{
		named.append(QStringLiteral("%1 (%2)").arg(folder, namesByFolder.value(folder).join(QStringLiteral(", "))));
	}
	auto list = named.join(QStringLiteral("; "));
	if (folders.size() > MaximumNamedFolders)
	{
		list += QLatin1Char(' ') + tr("and %n more", nullptr, int(folders.size()) - MaximumNamedFolders);
	}
	return headline + QLatin1Char(' ') + tr("Folders searched: %1").arg(list);
}
