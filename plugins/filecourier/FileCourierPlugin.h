// File transfer between the console and the computers: distribution of the console's files to the chosen
// computers, where a session worker of the logged-on user writes them, collection of files from them; the page
// of its settings.
#pragma once

#include <QFile>
#include <QMap>
#include <QPointer>

#include "ConfigurationPagePluginInterface.h"
#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "FileCourierConfiguration.h"
#include "FileCourierController.h"
#include "MessageContext.h"
#include "PluginInterface.h"

class FeatureMessage;
class FeatureWorkerManager;
class FileCollectController;
class FileCollectWorker;


class FileCourierPlugin : public QObject, PluginInterface, FeatureProviderInterface, ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.FileCourier")
	Q_INTERFACES(PluginInterface FeatureProviderInterface ConfigurationPagePluginInterface)
public:
	enum class FeatureCommand {
		StartFileCourier,
		ContinueFileCourier,
		CancelFileCourier,
		FinishFileCourier,
		OpenTransferFolder,
		StopWorker,
		InitFileCollection,
		FinishFileCollection,
		RetryFileCourier,
		SkipFileCourier
	};
	Q_ENUM(FeatureCommand)

	enum class Argument {
		TransferId,
		FileName,
		DataChunk,
		OpenFileInApplication,
		OverwriteExistingFile,
		Files,
		CollectionId,
		FileSize,
		SourceDirectory,
		FilePattern,
		CollectRecursively,
		DestinationDirectory
	};
	Q_ENUM(Argument)

	explicit FileCourierPlugin(QObject* parent = nullptr);
	~FileCourierPlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("d4bb9c42-9eef-4ecb-8dd5-dfd84b355481"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("FileCourier");
	}

	QString description() const override
	{
		return tr("Transfer files between computers");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm developers");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	const Feature& distributeFilesFeature() const
	{
		return m_distributeFilesFeature;
	}

	const Feature& fileCollectFeature() const
	{
		return m_fileCollectFeature;
	}

	FileCourierConfiguration& configuration()
	{
		return m_configuration;
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool startFeature(TalvoMasterInterface& master, const Feature& feature,
					  const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
							  const FeatureMessage& message) override;

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;

	bool handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message) override;

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	ConfigurationPage* newConfigurationPage() override;

	bool controlDistributeFilesFeature(Operation operation, const QVariantMap& arguments,
									   const ComputerControlInterfaceList& computerControlInterfaces);

	bool controlCollectFilesFeature(Operation operation, const QVariantMap& arguments,
									const ComputerControlInterfaceList& computerControlInterfaces);

	// worker side: one message of a distribution
	bool handleDistributeFilesMessage(const FeatureMessage& message);

	// worker side: one message of a collection
	bool handleCollectFilesMessage(TalvoWorkerInterface& worker, const FeatureMessage& message);

	// the collection controller, null until a collection is initialised
	FileCollectController* collectionController() const
	{
		return m_collectionController;
	}

	// the distribution controller, null before the first distribution
	FileCourierController* distributionController() const
	{
		return m_distributionController;
	}

	// Whether a name from the network names a file directly in a folder: no separators, no "." or "..",
	// no control characters.
	static bool isBareFileName(const QString& fileName);

	// The folder a received file goes to, or an empty string when the message's folder is not acceptable:
	// a relative one lies below the user's home folder and must stay there once cleaned.
	QString destinationDirectory(const FeatureMessage& message) const;

	// The configured destination, expanded, and created when missing and creation is on.
	QString configuredDestinationDirectory() const;

private:
	bool isReceivable(FeatureWorkerManager& workerManager, const FeatureMessage& message) const;
	void receiveStart(const FeatureMessage& message);
	void receiveChunk(const FeatureMessage& message);
	void receiveCancel(const FeatureMessage& message);
	void receiveFinish(const FeatureMessage& message);
	void abandonReceivedFile();
	void showReceiveError(const QString& text);
	void askToSkipFile(TalvoWorkerInterface& worker, FileCollection::Id id, const QString& path);
	// worker side: tells the server when no collection and no question of one is left
	void reportWhenIdle(TalvoWorkerInterface& worker);
	static void openWithDesktop(const QString& path);

	const Feature m_distributeFilesFeature;
	const Feature m_fileCollectFeature;
	const FeatureList m_features;

	FileCourierConfiguration m_configuration;

	QPointer<FileCourierController> m_distributionController;
	QPointer<FileCollectController> m_collectionController;
	// worker side: one per collection the console announced and has not finished
	QMap<QUuid, QPointer<FileCollectWorker>> m_collectionWorkers;
	// worker side: retry-or-skip questions on screen or about to come up, whose answers the worker waits for
	int m_openCollectionQuestions{0};
	// server side: the console connection that sent a collection's first message gets all of its replies
	QMap<QUuid, MessageContext> m_collectionContexts;

	// worker side: the file being received and the transfer it belongs to; the transfer id is null
	// while nothing is received, so chunks, a cancel or a finish of another transfer change nothing
	QFile m_receivedFile;
	QString m_receivedFilePath;
	QUuid m_currentTransferId;
	// where the last accepted file went, opened by OpenTransferFolder
	QString m_lastDestinationDirectory;
	// StopWorker waits for the user to close the boxes of failed files
	int m_openErrorBoxes{0};
	bool m_quitPending{false};

};
