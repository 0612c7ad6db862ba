#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "BuiltinFeatures.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "FileCollectController.h"
#include "FileCollectDialog.h"
#include "FileCollectWorker.h"
#include "FileCourierConfigurationPage.h"
#include "FileCourierController.h"
#include "FileCourierDialog.h"
#include "FileCourierPlugin.h"
#include "FileCourierUserConfiguration.h"
#include "Filesystem.h"
#include "PlatformFilesystemFunctions.h"
#include "PlatformPluginInterface.h"
#include "SystemTrayIcon.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "TalvoServerInterface.h"
#include "TalvoWorkerInterface.h"

namespace {

// rw-rw-r--, like the other files of the user's desktop
constexpr QFileDevice::Permissions ReceivedFilePermissions =
	QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther;

}


FileCourierPlugin::FileCourierPlugin(QObject* parent) :
	QObject(parent),
	m_distributeFilesFeature(QStringLiteral("DistributeFiles"),
							 Feature::Flag::Action | Feature::Flag::Master | Feature::Flag::Service | Feature::Flag::Worker,
							 Feature::Uid(QStringLiteral("4a70bd5a-fab2-4a4b-a92a-a1e81d2b75ed")), {},
							 tr("Distribute"), {},
							 tr("Click this button to distribute files from your computer to all computers."),
							 QStringLiteral(":/filecourier/distribute-files.png")),
	m_fileCollectFeature(QStringLiteral("FileCollect"),
						 Feature::Flag::Action | Feature::Flag::Master | Feature::Flag::Service | Feature::Flag::Worker,
						 Feature::Uid(QStringLiteral("5a14c971-e93c-457f-97a0-0b8f1058a58e")), {},
						 tr("Collect"), {},
						 tr("Click this button to collect files from all computers to your computer."),
						 QStringLiteral(":/filecourier/collect-files.png")),
	m_features({m_distributeFilesFeature, m_fileCollectFeature}),
	m_configuration(&TalvoCore::config())
{
}



FileCourierPlugin::~FileCourierPlugin()
{
	delete m_distributionController;
	delete m_collectionController;
	m_collectionContexts.clear();
	for (const auto& worker : std::as_const(m_collectionWorkers))
	{
		delete worker;
	}
}



bool FileCourierPlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
									   const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (featureUid == m_distributeFilesFeature.uid())
	{
		return controlDistributeFilesFeature(operation, arguments, computerControlInterfaces);
	}
	if (featureUid == m_fileCollectFeature.uid())
	{
		return controlCollectFilesFeature(operation, arguments, computerControlInterfaces);
	}

	return false;
}



bool FileCourierPlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
									 const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (feature.uid() == m_fileCollectFeature.uid())
	{
		if (controlFeature(m_fileCollectFeature.uid(), Operation::Initialize, {}, computerControlInterfaces))
		{
			auto* dialog = new FileCollectDialog(m_collectionController, master.dialogParent());
			connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
			dialog->exec();
		}
		return true;
	}

	if (feature.uid() != m_distributeFilesFeature.uid())
	{
		return false;
	}

	FileCourierUserConfiguration userConfiguration(master.userSettingsObject());

	auto startDirectory = userConfiguration.lastFileCourierSourceDirectory();
	if (m_configuration.rememberLastFileCourierSourceDirectory() == false || QDir(startDirectory).exists() == false)
	{
		startDirectory = TalvoCore::filesystem().expandPath(m_configuration.fileCourierDefaultSourceDirectory());
	}

	const auto files = QFileDialog::getOpenFileNames(master.dialogParent(), tr("Select one or more files to transfer"),
													 startDirectory);
	if (files.isEmpty())
	{
		return true;
	}

	userConfiguration.setLastFileCourierSourceDirectory(QFileInfo(files.first()).absolutePath());

	if (controlFeature(m_distributeFilesFeature.uid(), Operation::Initialize,
					   {{FeatureMessage::argumentKey(Argument::Files), files}}, computerControlInterfaces))
	{
		auto* dialog = new FileCourierDialog(m_distributionController, master.dialogParent());
		connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
		dialog->open();
	}

	return true;
}



bool FileCourierPlugin::controlDistributeFilesFeature(Operation operation, const QVariantMap& arguments,
													  const ComputerControlInterfaceList& computerControlInterfaces)
{
	switch (operation)
	{
	case Operation::Initialize:
	{
		auto files = arguments.value(FeatureMessage::argumentKey(Argument::Files)).toStringList();
		if (files.isEmpty())
		{
			return false;
		}

		const auto currentDirectory = QDir::currentPath();
		for (auto& file : files)
		{
			const QFileInfo fileInfo(file);
			if (fileInfo.absolutePath() == currentDirectory)
			{
				file = fileInfo.fileName();
			}
		}

		if (m_distributionController == nullptr)
		{
			m_distributionController = new FileCourierController(this);
		}

		m_distributionController->setFiles(files);
		m_distributionController->setInterfaces(computerControlInterfaces);
		// an earlier distribution's folder would otherwise be sent again to an empty destination field
		m_distributionController->setDestinationDirectory(
			arguments.value(FeatureMessage::argumentKey(Argument::DestinationDirectory)).toString());
		return true;
	}

	case Operation::Start:
		if (m_distributionController)
		{
			m_distributionController->start();
		}
		return true;

	case Operation::Stop:
		if (m_distributionController)
		{
			m_distributionController->stop();
		}
		return true;
	}

	return false;
}



bool FileCourierPlugin::controlCollectFilesFeature(Operation operation, const QVariantMap& arguments,
												   const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(arguments)

	switch (operation)
	{
	case Operation::Initialize:
		if (m_collectionController == nullptr)
		{
			m_collectionController = new FileCollectController(this);
		}
		if (m_collectionController->isStarted() == false)
		{
			m_collectionController->initializeCollections(computerControlInterfaces);
		}
		return true;

	case Operation::Start:
		controlCollectFilesFeature(Operation::Initialize, arguments, computerControlInterfaces);
		if (m_collectionController->isStarted())
		{
			qCritical() << "collection already in progress";
			return false;
		}
		m_collectionController->start();
		return true;

	case Operation::Stop:
		if (m_collectionController)
		{
			if (m_collectionController->isStarted())
			{
				m_collectionController->stop();
			}
			m_collectionController->deleteLater();
			m_collectionController = nullptr;
		}
		return true;
	}

	return false;
}



bool FileCourierPlugin::handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
											 const FeatureMessage& message)
{
	// distribution messages never come back
	if (message.featureUid() != m_fileCollectFeature.uid())
	{
		return false;
	}

	auto* controller = m_collectionController.data();
	if (controller == nullptr)
	{
		return true;
	}

	const auto id = message.argument(Argument::CollectionId).toUuid();
	const auto transferId = message.argument(Argument::TransferId).toUuid();

	switch (FeatureCommand(message.command()))
	{
	case FeatureCommand::StartFileCourier:
		controller->startFileCourier(computerControlInterface, id, transferId, message.argument(Argument::FileName).toString(),
									 message.argument(Argument::FileSize).toLongLong());
		break;
	case FeatureCommand::ContinueFileCourier:
		controller->continueFileCourier(computerControlInterface, id, transferId, message.argument(Argument::DataChunk).toByteArray());
		break;
	case FeatureCommand::FinishFileCourier:
		controller->finishFileCourier(computerControlInterface, id, transferId);
		break;
	case FeatureCommand::InitFileCollection:
		controller->initCollection(computerControlInterface, id, message.argument(Argument::Files).toStringList(),
								   message.argument(Argument::SourceDirectory).toString());
		break;
	case FeatureCommand::FinishFileCollection:
		controller->finishFileCollection(computerControlInterface, id);
		break;
	case FeatureCommand::RetryFileCourier:
		controller->retryFileCourier(computerControlInterface, id);
		break;
	case FeatureCommand::SkipFileCourier:
		controller->skipToNextFileCourier(computerControlInterface, id);
		break;
	default:
		break;
	}

	return true;
}



bool FileCourierPlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
											 const FeatureMessage& message)
{
	if (message.featureUid() == m_fileCollectFeature.uid())
	{
		const auto id = message.argument(Argument::CollectionId).toUuid();
		const auto isFinish = message.command() == int(FeatureCommand::FinishFileCollection);
		if (m_collectionContexts.contains(id) == false)
		{
			// no worker is started only to be told to finish
			if (isFinish && server.featureWorkerManager().isWorkerRunning(m_fileCollectFeature.uid()) == false)
			{
				return true;
			}
			m_collectionContexts.insert(id, messageContext);
		}

		server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(message);

		if (isFinish)
		{
			m_collectionContexts.remove(id);
		}
		return true;
	}

	if (message.featureUid() != m_distributeFilesFeature.uid())
	{
		return false;
	}

	if (isReceivable(server.featureWorkerManager(), message) == false)
	{
		return true;
	}

	if (message.command() == int(FeatureCommand::FinishFileCourier))
	{
		TalvoCore::builtinFeatures().systemTrayIcon().showMessage(
			tr("File transfer"), tr("Received file %1.").arg(message.argument(Argument::FileName).toString()),
			server.featureWorkerManager());
	}

	server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(message);

	return true;
}



// The queue that keeps a session worker's messages until someone logs on holds the newest few hundred,
// fewer than the chunks of a large file: the file's start would be pushed out while its finish still shows
// "Received file". So a file goes only to a session whose worker runs or can be started now, and the rest
// of a file only to that worker, which alone knows the file.
bool FileCourierPlugin::isReceivable(FeatureWorkerManager& workerManager, const FeatureMessage& message) const
{
	const auto featureUid = m_distributeFilesFeature.uid();

	switch (FeatureCommand(message.command()))
	{
	case FeatureCommand::StartFileCourier:
		if (workerManager.isWorkerRunning(featureUid) == false && workerManager.startUnmanagedSessionWorker(featureUid) == false)
		{
			qWarning() << "not receiving file" << message.argument(Argument::FileName).toString() << "as nobody is logged on";
			return false;
		}
		return true;

	case FeatureCommand::ContinueFileCourier:
	case FeatureCommand::CancelFileCourier:
	case FeatureCommand::FinishFileCourier:
	case FeatureCommand::StopWorker:
		return workerManager.isWorkerRunning(featureUid);

	default:
		break;
	}

	return true;
}



bool FileCourierPlugin::handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message)
{
	if (message.featureUid() != m_fileCollectFeature.uid())
	{
		return false;
	}

	// The worker has no collection left. While it runs, the feature shows as active on the console, so it
	// goes, unless a console has begun another collection since.
	if (message.command() == int(FeatureCommand::StopWorker))
	{
		if (m_collectionContexts.isEmpty())
		{
			server.featureWorkerManager().stopWorker(m_fileCollectFeature.uid());
		}
		return true;
	}

	if (message.hasArgument(Argument::CollectionId) == false)
	{
		return false;
	}

	// an unknown collection's reply goes nowhere
	return server.sendFeatureMessageReply(m_collectionContexts.value(message.argument(Argument::CollectionId).toUuid()), message);
}



bool FileCourierPlugin::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	if (message.featureUid() == m_distributeFilesFeature.uid())
	{
		return handleDistributeFilesMessage(message);
	}
	if (message.featureUid() == m_fileCollectFeature.uid())
	{
		return handleCollectFilesMessage(worker, message);
	}

	return false;
}



bool FileCourierPlugin::handleCollectFilesMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	const auto id = message.argument(Argument::CollectionId).toUuid();
	const auto transferId = message.argument(Argument::TransferId).toUuid();
	auto* collectWorker = m_collectionWorkers.value(id).data();

	const auto reply = [&](FeatureCommand command) {
		FeatureMessage answer(m_fileCollectFeature.uid(), int(command));
		if (id.isNull() == false)
		{
			answer.addArgument(Argument::CollectionId, id);
		}
		return answer;
	};

	const auto command = FeatureCommand(message.command());
	switch (command)
	{
	case FeatureCommand::InitFileCollection:
		if (collectWorker == nullptr)
		{
			const auto recursive = message.hasArgument(Argument::CollectRecursively)
									   ? message.argument(Argument::CollectRecursively).toBool()
									   : m_configuration.collectFilesRecursively();
			collectWorker = new FileCollectWorker(this, message.argument(Argument::SourceDirectory).toString(),
												  message.argument(Argument::FilePattern).toString(), recursive);
			m_collectionWorkers.insert(id, collectWorker);
		}
		// the folder as the computer resolved it, so that the console can name it when nothing matched
		worker.sendFeatureMessageReply(reply(command)
										   .addArgument(Argument::Files, collectWorker->files())
										   .addArgument(Argument::SourceDirectory, collectWorker->sourceDirectory()));
		return true;

	case FeatureCommand::StartFileCourier:
		if (collectWorker == nullptr)
		{
			break;
		}
		{
			QString path;
			switch (collectWorker->startNextFile(&path))
			{
			case FileCollectWorker::Status::Opened:
				worker.sendFeatureMessageReply(
					reply(command)
						.addArgument(Argument::TransferId, collectWorker->transferId())
						.addArgument(Argument::FileName, collectWorker->files().value(collectWorker->currentFileIndex()))
						.addArgument(Argument::FileSize, collectWorker->file().size()));
				break;
			case FileCollectWorker::Status::CannotOpen:
				// Asked once this message's handling is over: while it lasts, the link to the server reports no
				// further messages, and the console's end of the collection must reach the question's event loop.
				// Counted from now on, so that the worker is not reported idle before the question is answered.
				++m_openCollectionQuestions;
				QMetaObject::invokeMethod(this, [this, &worker, id, path]() { askToSkipFile(worker, id, path); },
										  Qt::QueuedConnection);
				break;
			case FileCollectWorker::Status::NoMoreFiles:
				worker.sendFeatureMessageReply(reply(FeatureCommand::FinishFileCollection));
				break;
			}
		}
		return true;

	case FeatureCommand::ContinueFileCourier:
		if (collectWorker == nullptr || collectWorker->transferId() != transferId)
		{
			break;
		}
		if (collectWorker->file().atEnd())
		{
			worker.sendFeatureMessageReply(reply(FeatureCommand::FinishFileCourier).addArgument(Argument::TransferId, transferId));
		}
		else
		{
			worker.sendFeatureMessageReply(reply(command)
											   .addArgument(Argument::TransferId, transferId)
											   .addArgument(Argument::DataChunk, collectWorker->file().read(FileCollectWorker::ChunkSize)));
		}
		return true;

	case FeatureCommand::CancelFileCourier:
		if (collectWorker == nullptr)
		{
			break;
		}
		collectWorker->cancel();
		worker.sendFeatureMessageReply(reply(command));
		return true;

	case FeatureCommand::FinishFileCollection:
		if (collectWorker)
		{
			m_collectionWorkers.remove(id);
			collectWorker->deleteLater();
		}
		// also after the end of a collection this worker never knew, which would leave it idle for good
		reportWhenIdle(worker);
		if (collectWorker == nullptr)
		{
			break;
		}
		return true;

	default:
		break;
	}

	qCritical() << "unhandled command" << command << "or invalid file collectionID" << id;
	return false;
}



void FileCourierPlugin::askToSkipFile(TalvoWorkerInterface& worker, FileCollection::Id id, const QString& path)
{
	// a collection finished before its question came up asks nothing
	const auto skip = m_collectionWorkers.value(id) && FileCollectWorker::askToSkipFile(QDir::toNativeSeparators(path));
	--m_openCollectionQuestions;

	// the question's event loop may have seen the collection finish
	auto* collectWorker = m_collectionWorkers.value(id).data();
	if (collectWorker == nullptr)
	{
		qWarning() << "collection" << id << "finished while its user was asked about" << path;
		reportWhenIdle(worker);
		return;
	}
	if (skip)
	{
		collectWorker->skipFile();
	}

	FeatureMessage answer(m_fileCollectFeature.uid(), int(skip ? FeatureCommand::SkipFileCourier : FeatureCommand::RetryFileCourier));
	if (id.isNull() == false)
	{
		answer.addArgument(Argument::CollectionId, id);
	}
	worker.sendFeatureMessageReply(answer);
}



// The server ends the worker on this notice unless a collection began meanwhile, of which the worker may not
// know yet: a worker that ended by itself could take a new collection's first message with it.
void FileCourierPlugin::reportWhenIdle(TalvoWorkerInterface& worker)
{
	if (m_collectionWorkers.isEmpty() && m_openCollectionQuestions == 0)
	{
		worker.sendFeatureMessageReply(FeatureMessage(m_fileCollectFeature.uid(), int(FeatureCommand::StopWorker)));
	}
}



ConfigurationPage* FileCourierPlugin::newConfigurationPage()
{
	return new FileCourierConfigurationPage(m_configuration);
}



bool FileCourierPlugin::handleDistributeFilesMessage(const FeatureMessage& message)
{
	switch (FeatureCommand(message.command()))
	{
	case FeatureCommand::StartFileCourier:
		receiveStart(message);
		return true;
	case FeatureCommand::ContinueFileCourier:
		receiveChunk(message);
		return true;
	case FeatureCommand::CancelFileCourier:
		receiveCancel(message);
		return true;
	case FeatureCommand::FinishFileCourier:
		receiveFinish(message);
		return true;
	case FeatureCommand::OpenTransferFolder:
		openWithDesktop(m_lastDestinationDirectory.isEmpty() ? configuredDestinationDirectory() : m_lastDestinationDirectory);
		return true;
	case FeatureCommand::StopWorker:
		// the user reads the boxes of this distribution first
		if (m_openErrorBoxes > 0)
		{
			m_quitPending = true;
		}
		else
		{
			QCoreApplication::quit();
		}
		return true;
	default:
		break;
	}

	return false;
}



bool FileCourierPlugin::isBareFileName(const QString& fileName)
{
	if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
	{
		return false;
	}

	for (const auto character : fileName)
	{
		if (character == QLatin1Char('/') || character == QLatin1Char('\\') || character.category() == QChar::Other_Control)
		{
			return false;
		}
	}

	return true;
}



QString FileCourierPlugin::destinationDirectory(const FeatureMessage& message) const
{
	const auto requested = message.argument(Argument::DestinationDirectory).toString();
	if (requested.isEmpty())
	{
		return configuredDestinationDirectory();
	}

	if (QDir::isAbsolutePath(requested))
	{
		return QDir::cleanPath(requested);
	}

	const auto home = QDir::cleanPath(QDir::homePath());
	const auto directory = QDir::cleanPath(home + QLatin1Char('/') + QDir::fromNativeSeparators(requested));
	if (directory != home && directory.startsWith(home + QLatin1Char('/')) == false)
	{
		qWarning() << "refusing destination directory" << requested << "which leaves the home directory" << home;
		return {};
	}

	return directory;
}



QString FileCourierPlugin::configuredDestinationDirectory() const
{
	const auto& filesystem = TalvoCore::filesystem();
	const auto directory = filesystem.expandPath(m_configuration.fileCourierDestinationDirectory());

	if (QFileInfo::exists(directory) == false && m_configuration.fileCourierCreateDestinationDirectory() &&
		filesystem.ensurePathExists(directory) == false)
	{
		qWarning() << "could not create destination directory" << directory << "- using the home directory";
		return QDir::homePath();
	}

	return directory;
}



void FileCourierPlugin::receiveStart(const FeatureMessage& message)
{
	m_receivedFile.close();
	// chunks, a cancel or a finish are only taken for a file that this start opens
	m_currentTransferId = QUuid();
	// a new distribution ends with a StopWorker of its own
	m_quitPending = false;

	const auto fileName = message.argument(Argument::FileName).toString();
	const auto directory = destinationDirectory(message);

	if (isBareFileName(fileName) == false || directory.isEmpty())
	{
		qWarning() << "refusing file name" << fileName << "in destination" << message.argument(Argument::DestinationDirectory).toString();
		showReceiveError(tr("Could not receive file %1 as it could not be opened for writing!")
							 .arg(QDir::toNativeSeparators(directory + QLatin1Char('/') + fileName)));
		return;
	}

	if (QFileInfo::exists(directory) == false)
	{
		if (m_configuration.fileCourierCreateDestinationDirectory() == false ||
			TalvoCore::filesystem().ensurePathExists(directory) == false)
		{
			qWarning() << "destination directory" << directory << "does not exist and was not created";
			showReceiveError(tr("Could not receive file %1 as it could not be opened for writing!")
								 .arg(QDir::toNativeSeparators(directory + QLatin1Char('/') + fileName)));
			return;
		}
	}

	m_receivedFilePath = QDir::toNativeSeparators(directory + QLatin1Char('/') + fileName);
	m_receivedFile.setFileName(m_receivedFilePath);

	const auto overwrite = message.argument(Argument::OverwriteExistingFile).toBool();
	// a link counts as there even when it points nowhere, and is never followed
	const QFileInfo existing(m_receivedFilePath);
	if ((existing.exists() || existing.isSymLink()) && overwrite == false)
	{
		qWarning() << "not receiving" << m_receivedFilePath << "as it exists already";
		showReceiveError(tr("Could not receive file %1 as it already exists.").arg(m_receivedFilePath));
		return;
	}

	// unbuffered, so that a failing write shows at once
	const auto openMode = QIODevice::WriteOnly | QIODevice::Unbuffered | (overwrite ? QIODevice::Truncate : QIODevice::NewOnly);
	if (TalvoCore::platform().filesystem().openFileSecurely(&m_receivedFile, openMode, ReceivedFilePermissions) == false)
	{
		qWarning() << "could not open" << m_receivedFilePath << "for writing:" << m_receivedFile.errorString();
		showReceiveError(tr("Could not receive file %1 as it could not be opened for writing!").arg(m_receivedFilePath));
		return;
	}

	m_currentTransferId = message.argument(Argument::TransferId).toUuid();
	m_lastDestinationDirectory = directory;
}



void FileCourierPlugin::receiveChunk(const FeatureMessage& message)
{
	if (m_currentTransferId.isNull() || message.argument(Argument::TransferId).toUuid() != m_currentTransferId)
	{
		qWarning() << "received chunk for unknown transfer ID";
		return;
	}

	const auto chunk = message.argument(Argument::DataChunk).toByteArray();
	if (m_receivedFile.write(chunk) != chunk.size())
	{
		qCritical() << "could not write" << chunk.size() << "bytes to" << m_receivedFilePath << ":" << m_receivedFile.errorString();
		abandonReceivedFile();
		showReceiveError(tr("Could not receive file %1 as it could not be written!").arg(m_receivedFilePath));
	}
}



void FileCourierPlugin::receiveCancel(const FeatureMessage& message)
{
	if (m_currentTransferId.isNull() || message.argument(Argument::TransferId).toUuid() != m_currentTransferId)
	{
		qWarning() << "received chunk for unknown transfer ID";
		return;
	}

	abandonReceivedFile();
}



void FileCourierPlugin::receiveFinish(const FeatureMessage& message)
{
	// a refused file's path names someone else's file, which is neither closed nor opened here
	if (m_currentTransferId.isNull() || message.argument(Argument::TransferId).toUuid() != m_currentTransferId)
	{
		qWarning() << "received finish for unknown transfer ID";
		return;
	}

	if (m_receivedFile.flush() == false)
	{
		qCritical() << "could not write" << m_receivedFilePath << ":" << m_receivedFile.errorString();
		abandonReceivedFile();
		showReceiveError(tr("Could not receive file %1 as it could not be written!").arg(m_receivedFilePath));
		return;
	}
	m_receivedFile.close();
	m_currentTransferId = QUuid();

	if (message.argument(Argument::OpenFileInApplication).toBool())
	{
		openWithDesktop(m_receivedFilePath);
	}

	m_receivedFile.setFileName(QString());
}



// Removes the partly received file: only ever the one this worker created or truncated itself.
void FileCourierPlugin::abandonReceivedFile()
{
	m_receivedFile.close();
	if (m_receivedFile.remove() == false)
	{
		qWarning() << "could not remove" << m_receivedFilePath << ":" << m_receivedFile.errorString();
	}
	m_receivedFile.setFileName(QString());
	m_currentTransferId = QUuid();
}



void FileCourierPlugin::showReceiveError(const QString& text)
{
	auto* messageBox = new QMessageBox(QMessageBox::Critical, tr("File transfer"), text, QMessageBox::Ok);
	// a box without parent is application modal by default, which would hold up the messages that follow
	messageBox->setWindowModality(Qt::NonModal);
	messageBox->setAttribute(Qt::WA_DeleteOnClose);
	++m_openErrorBoxes;
	connect(messageBox, &QObject::destroyed, this, [this]() {
		if (--m_openErrorBoxes == 0 && m_quitPending)
		{
			QCoreApplication::quit();
		}
	});
	messageBox->show();
	TalvoCore::platform().core().bringWindowToFront(messageBox, true);
}



void FileCourierPlugin::openWithDesktop(const QString& path)
{
	const auto opener = TalvoCore::platform().core().urlOpenerProgram();
	const auto url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
	if (QProcess::startDetached(opener, {url}) == false)
	{
		qWarning() << "could not start" << opener << "for" << path;
	}
}
