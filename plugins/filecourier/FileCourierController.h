// The console's engine of a distribution: a 25 ms timer opens each file in turn and sends it to every
// computer, one chunk at a time once every computer's outgoing queue has drained.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUuid>

#include "ComputerControlInterfaceList.h"

class FileCourierPlugin;
class FileReadThread;

class FileCourierController : public QObject
{
	Q_OBJECT
public:
	enum class Flag {
		Transfer = 0x00,
		OpenFilesInApplication = 0x01,
		OpenTransferFolder = 0x02,
		OverwriteExistingFiles = 0x04
	};
	Q_DECLARE_FLAGS(Flags, Flag)
	Q_FLAG(Flags)

	enum class State {
		OpenFile,
		TransferChunks,
		FinishFile
	};
	Q_ENUM(State)

	static constexpr int ProcessInterval = 25;
	static constexpr qint64 ChunkSize = 256 * 1024;

	explicit FileCourierController(FileCourierPlugin* plugin);
	~FileCourierController() override;

	void setFiles(const QStringList& files);
	const QStringList& files() const
	{
		return m_files;
	}

	void setInterfaces(const ComputerControlInterfaceList& interfaces);
	void setFlags(Flags flags);
	void setDestinationDirectory(const QString& destinationDirectory);
	const QString& destinationDirectory() const
	{
		return m_destinationDirectory;
	}

	void start();
	void stop();

	int currentFileIndex() const
	{
		return m_currentFileIndex;
	}

	bool isRunning() const
	{
		return m_processTimer.isActive();
	}

Q_SIGNALS:
	void errorOccurred(const QString& message);
	void filesChanged();
	void progressChanged(int progress);
	void started();
	void finished();

private:
	void process();
	bool openFile();
	bool continueFileCourier();
	void finishFileCourier();
	void abandonFile();
	void updateProgress();
	void sendToAll(const class FeatureMessage& message);
	QString currentFileName() const;

	FileCourierPlugin* m_plugin;
	int m_currentFileIndex{-1};
	QUuid m_currentTransferId;
	QStringList m_files;
	Flags m_flags{Flag::Transfer};
	ComputerControlInterfaceList m_interfaces;
	FileReadThread* m_fileReadThread{nullptr};
	State m_state{State::FinishFile};
	QTimer m_processTimer;
	QString m_destinationDirectory;

};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileCourierController::Flags)
