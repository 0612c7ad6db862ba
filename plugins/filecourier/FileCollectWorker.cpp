#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

#include "CollectedFileSelection.h"
#include "FileCollectWorker.h"
#include "FileCourierConfiguration.h"
#include "FileCourierPlugin.h"
#include "Filesystem.h"
#include "PlatformCoreFunctions.h"
#include "PlatformFilesystemFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"


FileCollectWorker::FileCollectWorker(FileCourierPlugin* plugin, const QString& sourceDirectory, const QString& filePattern,
									 bool recursive) :
	QObject(plugin),
	m_configuration(plugin->configuration()),
	m_sourceDirectory(resolveSourceDirectory(
		sourceDirectory, TalvoCore::filesystem().expandPath(plugin->configuration().filesToCollectSourceDirectory()))),
	m_filePattern(filePattern),
	m_recursive(recursive)
{
	buildFileList();
}



QString FileCollectWorker::resolveSourceDirectory(const QString& sourceDirectory, const QString& configuredDirectory)
{
	QString directory;
	if (sourceDirectory.isEmpty())
	{
		directory = QDir::cleanPath(QDir::fromNativeSeparators(configuredDirectory));
	}
	else if (QDir::isAbsolutePath(QDir::fromNativeSeparators(sourceDirectory)))
	{
		directory = QDir::cleanPath(QDir::fromNativeSeparators(sourceDirectory));
	}
	else
	{
		// what the console names relative to home stays there once cleaned
		const auto home = QDir::cleanPath(QDir::homePath());
		directory = QDir::cleanPath(home + QLatin1Char('/') + QDir::fromNativeSeparators(sourceDirectory));
		if (directory != home && directory.startsWith(home + QLatin1Char('/')) == false)
		{
			qWarning() << "refusing source directory" << sourceDirectory << "which leaves the home directory" << home;
			return {};
		}
	}

	directory = QDir::toNativeSeparators(directory);
	if (directory.endsWith(QDir::separator()) == false)
	{
		directory += QDir::separator();
	}
	return directory;
}



void FileCollectWorker::buildFileList()
{
	if (m_sourceDirectory.isEmpty())
	{
		return;
	}

	const auto excludes = wildcardExpressions(m_configuration.filesToExcludeFromCollecting());
	auto paths = listFilesInDirectory(m_sourceDirectory, excludes, m_recursive);

	const auto patterns = wildcardExpressions(m_filePattern);
	if (patterns.isEmpty() == false)
	{
		paths.erase(std::remove_if(paths.begin(), paths.end(),
								   [&](const QString& path) {
									   const auto name = QFileInfo(path).fileName();
									   return std::none_of(patterns.cbegin(), patterns.cend(), [&](const QRegularExpression& pattern) {
										   return pattern.match(name).hasMatch();
									   });
								   }),
					paths.end());
	}

	QStringList files;
	for (const auto& path : std::as_const(paths))
	{
		if (path.startsWith(m_sourceDirectory, Qt::CaseInsensitive))
		{
			files.append(path.mid(m_sourceDirectory.size()));
		}
	}

	// what another program holds now goes last, so that it may be free when its turn comes
	std::stable_partition(files.begin(), files.end(), [this](const QString& name) {
		QFile file(m_sourceDirectory + name);
		return file.open(QFile::ReadOnly);
	});

	m_files = files;
}



void FileCollectWorker::cancel()
{
	m_file.close();
	m_transferId = FileCollection::TransferId();
}



FileCollectWorker::Status FileCollectWorker::startNextFile(QString* path)
{
	const auto next = m_currentFileIndex + 1;
	if (next >= m_files.size())
	{
		m_transferId = FileCollection::TransferId();
		path->clear();
		return Status::NoMoreFiles;
	}

	m_transferId = QUuid::createUuid();
	m_file.close();
	m_file.setFileName(m_sourceDirectory + m_files.at(next));
	*path = m_file.fileName();

	if (m_file.open(QFile::ReadOnly) == false)
	{
		qWarning() << "could not open" << m_file.fileName() << "for collecting:" << m_file.errorString();
		return Status::CannotOpen;
	}

	m_currentFileIndex = next;
	return Status::Opened;
}



bool FileCollectWorker::askToSkipFile(const QString& path)
{
	QApplication::setQuitOnLastWindowClosed(false);

	auto& platform = TalvoCore::platform();
	const auto processId = platform.filesystem().processHoldingFile(path);
	const auto title = processId == PlatformCoreFunctions::InvalidProcessId ? QString() : platform.core().processTitle(processId);
	qWarning() << "asking whether to skip" << path << "held open by" << (title.isEmpty() ? QStringLiteral("no known program") : title)
			   << processId;

	const auto firstSentence = title.isEmpty()
								   ? tr("The file %1 is to be collected, but is still open in an application.").arg(path)
								   : tr("The file %1 is to be collected, but is still open in the application <b>%2</b>.").arg(path, title);
	QMessageBox warning(QMessageBox::Warning, tr("File transfer"),
						firstSentence + QLatin1Char(' ') +
							tr("Please save your changes and close the program so that the transfer can be completed."),
						QMessageBox::Retry | QMessageBox::Ignore);
	// Return retries, Escape goes on to the question whether to skip
	warning.setDefaultButton(QMessageBox::Retry);
	warning.setEscapeButton(QMessageBox::Ignore);
	platform.core().bringWindowToFront(&warning, true);
	if (warning.exec() == QMessageBox::Retry)
	{
		return false;
	}

	QMessageBox question(QMessageBox::Question, tr("File transfer"),
						 tr("Are you sure you want to skip transferring the file %1?").arg(path), QMessageBox::Yes | QMessageBox::No);
	question.setDefaultButton(QMessageBox::No);
	platform.core().bringWindowToFront(&question, true);
	return question.exec() == QMessageBox::Yes;
}
