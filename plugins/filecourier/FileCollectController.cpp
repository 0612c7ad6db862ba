#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "FeatureMessage.h"
#include "FileCollectController.h"
#include "FileCourierConfiguration.h"
#include "FileCourierPlugin.h"
#include "Filesystem.h"
#include "TalvoCore.h"

namespace {

// control characters and what file systems refuse in a name
const QRegularExpression& groupNameRemovals()
{
	static const QRegularExpression removals(QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}<>:\"/\\\\|?*]"));
	return removals;
}

}


using Command = FileCourierPlugin::FeatureCommand;
using Argument = FileCourierPlugin::Argument;


FileCollectController::FileCollectController(FileCourierPlugin* plugin) :
	QObject(plugin),
	m_plugin(plugin),
	m_outputDirectory(TalvoCore::filesystem().expandPath(plugin->configuration().collectedFilesDestinationDirectory())),
	m_collectionDirectory(plugin->configuration().collectionDirectory()),
	m_groupingMode(plugin->configuration().collectedFilesGroupingMode()),
	m_groupingAttributes({plugin->configuration().collectedFilesGroupingAttribute1(),
						  plugin->configuration().collectedFilesGroupingAttribute2(),
						  plugin->configuration().collectedFilesGroupingAttribute3()})
{
	connect(this, &FileCollectController::collectionChanged, this, &FileCollectController::overallProgressChanged);
}



FileCollectController::~FileCollectController() = default;



void FileCollectController::initializeCollections(const ComputerControlInterfaceList& computers)
{
	Q_EMIT collectionsAboutToChange();

	m_collections.clear();
	for (const auto& computer : computers)
	{
		if (computer.isNull() || computer->state() != ComputerControlInterface::State::Connected ||
			computer->userLoginName().isEmpty())
		{
			continue;
		}
		FileCollection collection;
		collection.state = FileCollection::State::Scheduled;
		collection.name = computer->userFullName().isEmpty() ? computer->userLoginName() : computer->userFullName();
		m_collections.insert_or_assign(computer, std::move(collection));
	}

	Q_EMIT collectionsChanged();
}



void FileCollectController::start()
{
	if (m_collections.empty())
	{
		return;
	}

	for (const auto& [computer, collection] : m_collections)
	{
		auto init = message(int(Command::InitFileCollection), collection);
		if (m_sourceDirectory.isEmpty() == false)
		{
			init.addArgument(Argument::SourceDirectory, m_sourceDirectory);
		}
		if (m_filePattern.isEmpty() == false)
		{
			init.addArgument(Argument::FilePattern, m_filePattern);
		}
		if (m_subfolderHandling != SubfolderHandling::Default)
		{
			init.addArgument(Argument::CollectRecursively, m_subfolderHandling == SubfolderHandling::Recursive);
		}
		computer->sendFeatureMessage(init);
	}

	m_started = true;
	Q_EMIT started();
}



void FileCollectController::stop()
{
	m_started = false;
	Q_EMIT finished();
	Q_EMIT overallProgressChanged();

	for (const auto& [computer, collection] : m_collections)
	{
		computer->sendFeatureMessage(message(int(Command::FinishFileCollection), collection));
	}
}



int FileCollectController::progress(const FileCollection& collection)
{
	const auto fileCount = int(collection.files.size());
	if (fileCount == 0)
	{
		return collection.state == FileCollection::State::Finished ? 100 : 0;
	}
	if (collection.currentFileIndex >= fileCount)
	{
		return 100;
	}

	int fileProgress = 0;
	if (collection.outputFile && collection.fileSize > 0)
	{
		fileProgress = int(qBound(qint64(0), collection.outputFile->size() * 100 / collection.fileSize, qint64(100)));
	}

	return collection.currentFileIndex * 100 / fileCount + fileProgress / fileCount;
}



int FileCollectController::overallProgress() const
{
	if (m_collections.empty())
	{
		return 0;
	}

	int sum = 0;
	for (const auto& entry : m_collections)
	{
		sum += progress(entry.second);
	}

	return sum / int(m_collections.size());
}



void FileCollectController::setSourceDirectory(const QString& sourceDirectory)
{
	m_sourceDirectory = sourceDirectory;
}



void FileCollectController::setFilePattern(const QString& filePattern)
{
	m_filePattern = filePattern;
}



void FileCollectController::setSubfolderHandling(SubfolderHandling subfolderHandling)
{
	m_subfolderHandling = subfolderHandling;
}



void FileCollectController::initCollection(const ComputerControlInterface::Pointer& computer, FileCollection::Id id,
										   const QStringList& files, const QString& sourceDirectory)
{
	auto* collection = findCollection(computer, id);
	if (collection == nullptr)
	{
		return;
	}

	Q_EMIT collectionAboutToInitialize(id, int(files.size()));
	collection->files = files;
	collection->sourceDirectory = sourceDirectory;
	Q_EMIT collectionInitialized(id);

	requestNextFile(computer, *collection);
}



void FileCollectController::startFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id,
											 FileCollection::TransferId transferId, const QString& fileName, qint64 fileSize)
{
	auto* collection = findCollection(computer, id);
	if (collection == nullptr)
	{
		return;
	}

	if (collection->outputFile)
	{
		qCritical() << "previous file transfer not finished:" << collection->outputFile->fileName();
		collection->outputFile.reset();
	}

	// A file that cannot be written here is skipped, so that this computer, and with it the run, still ends.
	const auto path = outputFilePath(computer, fileName);
	if (path.isEmpty())
	{
		skipFailedFile(computer, *collection);
		return;
	}

	auto outputFile = std::make_unique<QFile>(path);
	const auto directory = QFileInfo(path).absolutePath();
	if (TalvoCore::filesystem().ensurePathExists(directory) == false)
	{
		qCritical() << "failed to create directory" << directory;
		skipFailedFile(computer, *collection);
		return;
	}

	// unbuffered, so that a failing write shows with the chunk that failed
	if (outputFile->open(QFile::WriteOnly | QFile::Truncate | QFile::Unbuffered) == false)
	{
		qCritical() << "failed to open" << path << "for writing:" << outputFile->errorString();
		skipFailedFile(computer, *collection);
		return;
	}

	collection->outputFile = std::move(outputFile);
	collection->state = FileCollection::State::Transferring;
	collection->transferId = transferId;
	collection->fileSize = fileSize;
	Q_EMIT collectionChanged(id);

	computer->sendFeatureMessage(message(int(Command::ContinueFileCourier), *collection)
									 .addArgument(Argument::TransferId, collection->transferId));
}



void FileCollectController::continueFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id,
												FileCollection::TransferId transferId, const QByteArray& dataChunk)
{
	auto* collection = findCollection(computer, id);
	if (collection == nullptr)
	{
		return;
	}

	if (transferId != collection->transferId)
	{
		qCritical() << "file transfer ID does not match:" << collection->transferId << transferId;
		return;
	}

	if (collection->state == FileCollection::State::Finished)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "file collection canceled or finished";
		}
		return;
	}

	if (collection->outputFile == nullptr)
	{
		qCritical() << "transfer not started / output file not available" << transferId;
	}
	else if (collection->outputFile->write(dataChunk) != dataChunk.size())
	{
		// a half-written file would pass for the collected one
		qCritical() << "could not write" << dataChunk.size() << "bytes to" << collection->outputFile->fileName() << ":"
					<< collection->outputFile->errorString() << "- removing it";
		collection->outputFile->close();
		collection->outputFile->remove();
		collection->outputFile.reset();
		skipFailedFile(computer, *collection);
		return;
	}

	Q_EMIT collectionChanged(id);

	computer->sendFeatureMessage(message(int(Command::ContinueFileCourier), *collection)
									 .addArgument(Argument::TransferId, collection->transferId));
}



void FileCollectController::finishFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id,
											  FileCollection::TransferId transferId)
{
	auto* collection = findCollection(computer, id);
	if (collection == nullptr)
	{
		return;
	}

	if (transferId != collection->transferId)
	{
		qCritical() << "file transfer ID does not match:" << collection->transferId << transferId;
		return;
	}

	if (collection->outputFile)
	{
		collection->outputFile->close();
		collection->outputFile.reset();
	}
	else
	{
		qCritical() << "transfer not started / output file not available" << transferId;
	}

	collection->transferId = FileCollection::TransferId();
	++collection->currentFileIndex;
	collection->fileSize = 0;
	requestNextFile(computer, *collection);
}



void FileCollectController::finishFileCollection(const ComputerControlInterface::Pointer& computer, FileCollection::Id id)
{
	auto* collection = findCollection(computer, id);
	if (collection == nullptr)
	{
		return;
	}

	collection->state = FileCollection::State::Finished;
	Q_EMIT collectionChanged(id);

	const auto allFinished = std::all_of(m_collections.cbegin(), m_collections.cend(), [](const auto& entry) {
		return entry.second.state == FileCollection::State::Finished;
	});
	if (allFinished && m_started)
	{
		stop();
	}
}



void FileCollectController::retryFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id)
{
	auto* collection = findCollection(computer, id);
	if (collection)
	{
		computer->sendFeatureMessage(message(int(Command::StartFileCourier), *collection));
	}
}



void FileCollectController::skipToNextFileCourier(const ComputerControlInterface::Pointer& computer, FileCollection::Id id)
{
	auto* collection = findCollection(computer, id);
	if (collection)
	{
		++collection->currentFileIndex;
		requestNextFile(computer, *collection);
	}
}



FileCollection* FileCollectController::findCollection(const ComputerControlInterface::Pointer& computer, FileCollection::Id id)
{
	const auto entry = m_collections.find(computer);
	if (entry == m_collections.end() || entry->second.id != id)
	{
		qWarning() << "collection" << id << "not found";
		return nullptr;
	}
	return &entry->second;
}



void FileCollectController::requestNextFile(const ComputerControlInterface::Pointer& computer, FileCollection& collection)
{
	collection.state = FileCollection::State::Requesting;
	Q_EMIT collectionChanged(collection.id);

	computer->sendFeatureMessage(message(int(Command::StartFileCourier), collection));
}



// The computer has opened the file it announced and moved on to it; asking for the next one skips it there too.
void FileCollectController::skipFailedFile(const ComputerControlInterface::Pointer& computer, FileCollection& collection)
{
	collection.transferId = FileCollection::TransferId();
	collection.fileSize = 0;
	++collection.currentFileIndex;
	requestNextFile(computer, collection);
}



FeatureMessage FileCollectController::message(int command, const FileCollection& collection) const
{
	return FeatureMessage(m_plugin->fileCollectFeature().uid(), command).addArgument(Argument::CollectionId, collection.id);
}



QString FileCollectController::searchedDirectory(const FileCollection& collection) const
{
	auto directory = collection.sourceDirectory;
	if (directory.isEmpty())
	{
		return m_sourceDirectory.isEmpty() ? tr("the configured source directory") : m_sourceDirectory;
	}

	// a computer of either kind ends it with its own separator; a root such as / or C:\ keeps it
	if (directory.size() > 1 && (directory.endsWith(QLatin1Char('/')) || directory.endsWith(QLatin1Char('\\'))) &&
		directory.endsWith(QLatin1String(":\\")) == false)
	{
		directory.chop(1);
	}
	return directory;
}



QString FileCollectController::outputDirectory() const
{
	return m_collectionName.isEmpty() ? m_outputDirectory : m_outputDirectory + QDir::separator() + m_collectionName;
}



void FileCollectController::setOutputDirectory(const QString& outputDirectory)
{
	m_outputDirectory = outputDirectory;
}



void FileCollectController::setCollectionName(const QString& collectionName)
{
	m_collectionName = collectionName;
}



QString FileCollectController::outputFilePath(const ComputerControlInterface::Pointer& computer, const QString& fileName) const
{
	// a computer of either kind sends its own separators
	const auto relativeName = QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'));
	const auto directory = outputDirectory();

	auto path = directory + QDir::separator() + relativeName;
	const auto group = m_groupingMode == CollectedFilesGroupingMode::None ? QString() : groupName(computer);
	if (group.isEmpty() == false)
	{
		path = directory + QDir::separator() + group +
			   (m_groupingMode == CollectedFilesGroupingMode::PrefixFilenames ? QStringLiteral("_") : QString(QDir::separator())) +
			   relativeName;
	}

	// the run's folder lies in the output folder, whatever the collection is called, and the file in the run's
	const auto base = QDir::cleanPath(m_outputDirectory);
	const auto runDirectory = QDir::cleanPath(directory);
	const auto cleaned = QDir::cleanPath(path);
	if (relativeName.isEmpty() || QDir::isAbsolutePath(relativeName) ||
		(runDirectory != base && runDirectory.startsWith(base + QLatin1Char('/')) == false) ||
		cleaned.startsWith(runDirectory + QLatin1Char('/')) == false)
	{
		qWarning() << "refusing to write collected file" << fileName << "of collection" << m_collectionName
				   << "outside" << base;
		return {};
	}

	return QDir::toNativeSeparators(cleaned);
}



QString FileCollectController::groupName(const ComputerControlInterface::Pointer& computer) const
{
	const auto fullName = TalvoCore::stripDomain(computer->userFullName());
	const auto words = fullName.split(QLatin1Char(' '), Qt::SkipEmptyParts);

	QStringList values;
	for (const auto attribute : m_groupingAttributes)
	{
		switch (attribute)
		{
		case CollectedFilesGroupingAttribute::None:
			break;
		case CollectedFilesGroupingAttribute::UserLoginName:
			values.append(TalvoCore::stripDomain(computer->userLoginName()));
			break;
		case CollectedFilesGroupingAttribute::FullNameOfUser:
			values.append(fullName);
			break;
		case CollectedFilesGroupingAttribute::FirstPartOfUserName:
			if (words.isEmpty() == false)
			{
				values.append(words.mid(0, words.size() - 1).join(QLatin1Char(' ')));
			}
			break;
		case CollectedFilesGroupingAttribute::LastPartOfUserName:
			if (words.isEmpty() == false)
			{
				values.append(words.last());
			}
			break;
		case CollectedFilesGroupingAttribute::DeviceName:
			values.append(computer->computerName());
			break;
		}
	}

	return values.join(QLatin1Char('_')).remove(groupNameRemovals());
}
