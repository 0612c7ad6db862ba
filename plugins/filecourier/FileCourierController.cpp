#include <QFileInfo>

#include "ComputerControlInterface.h"
#include "FeatureMessage.h"
#include "FileCourierController.h"
#include "FileCourierPlugin.h"
#include "FileReadThread.h"

FileCourierController::FileCourierController(FileCourierPlugin* plugin) :
	QObject(plugin),
	m_plugin(plugin)
{
	// a coarse timer may fire a few milliseconds late on every tick, and each late tick is a chunk's
	// share of the pacing lost for good
	m_processTimer.setTimerType(Qt::PreciseTimer);
	m_processTimer.setInterval(ProcessInterval);
	connect(&m_processTimer, &QTimer::timeout, this, &FileCourierController::process);
}



FileCourierController::~FileCourierController()
{
	delete m_fileReadThread;
}



void FileCourierController::setFiles(const QStringList& files)
{
	m_files = files;
	m_currentFileIndex = 0;
	Q_EMIT filesChanged();
}



void FileCourierController::setInterfaces(const ComputerControlInterfaceList& interfaces)
{
	m_interfaces = interfaces;
}



void FileCourierController::setFlags(Flags flags)
{
	m_flags = flags;
}



void FileCourierController::setDestinationDirectory(const QString& destinationDirectory)
{
	m_destinationDirectory = destinationDirectory;
}



void FileCourierController::start()
{
	if (isRunning() || m_files.isEmpty())
	{
		return;
	}

	m_currentFileIndex = 0;
	m_state = State::OpenFile;
	m_processTimer.start();
	Q_EMIT started();
}



void FileCourierController::stop()
{
	if (isRunning())
	{
		m_processTimer.stop();

		delete m_fileReadThread;
		m_fileReadThread = nullptr;

		sendToAll(FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(FileCourierPlugin::FeatureCommand::CancelFileCourier))
					  .addArgument(FileCourierPlugin::Argument::TransferId, m_currentTransferId));
		// the receivers' workers would otherwise stay until the session ends
		sendToAll(FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(FileCourierPlugin::FeatureCommand::StopWorker)));
	}

	Q_EMIT finished();
}



void FileCourierController::process()
{
	switch (m_state)
	{
	case State::OpenFile:
		m_state = openFile() ? State::TransferChunks : State::FinishFile;
		break;
	case State::TransferChunks:
		if (continueFileCourier())
		{
			m_state = State::FinishFile;
		}
		break;
	case State::FinishFile:
		finishFileCourier();
		++m_currentFileIndex;
		if (m_currentFileIndex < m_files.size())
		{
			m_state = State::OpenFile;
		}
		else
		{
			const auto uid = m_plugin->distributeFilesFeature().uid();
			if (m_flags.testFlag(Flag::OpenTransferFolder))
			{
				sendToAll(FeatureMessage(uid, int(FileCourierPlugin::FeatureCommand::OpenTransferFolder)));
			}
			sendToAll(FeatureMessage(uid, int(FileCourierPlugin::FeatureCommand::StopWorker)));
			m_processTimer.stop();
			Q_EMIT finished();
		}
		break;
	}

	updateProgress();
}



bool FileCourierController::openFile()
{
	if (m_currentFileIndex >= m_files.size())
	{
		return false;
	}

	m_fileReadThread = new FileReadThread(m_files.at(m_currentFileIndex), this);
	if (m_fileReadThread->start() == false)
	{
		delete m_fileReadThread;
		m_fileReadThread = nullptr;
		Q_EMIT errorOccurred(tr("Could not open file %1 for reading. Please check your permissions. "
								"The file will be skipped, remaining files will still be transferred.")
								 .arg(m_files.at(m_currentFileIndex)));
		return false;
	}

	m_fileReadThread->readNextChunk(ChunkSize);

	m_currentTransferId = QUuid::createUuid();

	FeatureMessage message(m_plugin->distributeFilesFeature().uid(), int(FileCourierPlugin::FeatureCommand::StartFileCourier));
	message.addArgument(FileCourierPlugin::Argument::TransferId, m_currentTransferId);
	message.addArgument(FileCourierPlugin::Argument::FileName, currentFileName());
	message.addArgument(FileCourierPlugin::Argument::OverwriteExistingFile, m_flags.testFlag(Flag::OverwriteExistingFiles));
	if (m_destinationDirectory.isEmpty() == false)
	{
		message.addArgument(FileCourierPlugin::Argument::DestinationDirectory, m_destinationDirectory);
	}
	sendToAll(message);

	return true;
}



bool FileCourierController::continueFileCourier()
{
	if (m_fileReadThread == nullptr)
	{
		return true;
	}

	if (m_fileReadThread->hasFailed())
	{
		Q_EMIT errorOccurred(tr("Could not read file %1. It will not be transferred, remaining files will still be transferred.")
								 .arg(m_files.value(m_currentFileIndex)));
		abandonFile();
		return true;
	}

	for (const auto& computer : std::as_const(m_interfaces))
	{
		if (computer->isMessageQueueEmpty() == false)
		{
			return false;
		}
	}

	if (m_fileReadThread->isChunkReady() == false)
	{
		return false;
	}

	// judged before the next read is asked for, by where the chunk being sent ends
	const auto lastChunk = m_fileReadThread->isLastChunk();

	sendToAll(FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(FileCourierPlugin::FeatureCommand::ContinueFileCourier))
				  .addArgument(FileCourierPlugin::Argument::TransferId, m_currentTransferId)
				  .addArgument(FileCourierPlugin::Argument::DataChunk, m_fileReadThread->currentChunk()));

	if (lastChunk == false)
	{
		m_fileReadThread->readNextChunk(ChunkSize);
	}

	return lastChunk;
}



void FileCourierController::finishFileCourier()
{
	if (m_fileReadThread == nullptr)
	{
		return;
	}

	delete m_fileReadThread;
	m_fileReadThread = nullptr;

	sendToAll(FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(FileCourierPlugin::FeatureCommand::FinishFileCourier))
				  .addArgument(FileCourierPlugin::Argument::TransferId, m_currentTransferId)
				  .addArgument(FileCourierPlugin::Argument::FileName, currentFileName())
				  .addArgument(FileCourierPlugin::Argument::OpenFileInApplication, m_flags.testFlag(Flag::OpenFilesInApplication)));

	m_currentTransferId = QUuid();
}



// The computers remove what they received of the file; without a read thread the finish step sends nothing.
void FileCourierController::abandonFile()
{
	delete m_fileReadThread;
	m_fileReadThread = nullptr;

	sendToAll(FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(FileCourierPlugin::FeatureCommand::CancelFileCourier))
				  .addArgument(FileCourierPlugin::Argument::TransferId, m_currentTransferId));

	m_currentTransferId = QUuid();
}



void FileCourierController::updateProgress()
{
	const auto count = int(m_files.size());
	if (count == 0)
	{
		return;
	}

	if (m_fileReadThread)
	{
		Q_EMIT progressChanged(m_currentFileIndex * 100 / count + m_fileReadThread->progress() / count);
	}
	else if (m_currentFileIndex >= count)
	{
		Q_EMIT progressChanged(100);
	}
}



void FileCourierController::sendToAll(const FeatureMessage& message)
{
	for (const auto& computer : std::as_const(m_interfaces))
	{
		computer->sendFeatureMessage(message);
	}
}



QString FileCourierController::currentFileName() const
{
	return QFileInfo(m_files.value(m_currentFileIndex)).fileName();
}
