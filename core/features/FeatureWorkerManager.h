// Starts worker processes for features, authenticates their connections and relays messages both ways.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QTimer>

#include <atomic>

#include "FeatureMessage.h"
#include "TestTimeout.h"

class FeatureManager;
class QProcess;
class QTcpServer;
class QTcpSocket;
class TalvoServerInterface;

class TALVO_CORE_EXPORT FeatureWorkerManager : public QObject
{
	Q_OBJECT
public:
	enum class MessageArgument {
		AuthToken
	};
	Q_ENUM(MessageArgument)

	// Random bytes of a worker's one-time token, sent as Base64.
	static constexpr int TokenSize = 128;
	static constexpr int SessionWorkerRetryInterval = 5000;
	static constexpr int AuthenticationTimeout = 30000;
	// what a test sets to shorten it, for the manager and its workers alike
	static constexpr auto AuthenticationTimeoutName = "WORKER_AUTHENTICATION";
	static constexpr int MaximumPendingSessionWorkerMessages = 256;
	// A connection that has not authenticated yet may announce no larger message than an init message needs.
	static constexpr quint32 MaximumUnauthenticatedMessageSize = 4096;
	// A stopped worker gets this long to end by itself, then as long again after being asked to terminate.
	static constexpr int StopGracePeriod = 5000;
	static constexpr int TerminateGracePeriod = 3000;
	static constexpr auto StopGracePeriodName = "WORKER_STOP_GRACE";
	static constexpr auto TerminateGracePeriodName = "WORKER_TERMINATE_GRACE";

	FeatureWorkerManager(TalvoServerInterface& server, QObject* parent = nullptr);

	static int authenticationTimeout()
	{
		return TestTimeout::milliseconds(AuthenticationTimeoutName, AuthenticationTimeout);
	}

	static int stopGracePeriod()
	{
		return TestTimeout::milliseconds(StopGracePeriodName, StopGracePeriod);
	}

	static int terminateGracePeriod()
	{
		return TestTimeout::milliseconds(TerminateGracePeriodName, TerminateGracePeriod);
	}

	// For tests: routes worker messages to the given feature manager and starts the given program as worker.
	FeatureWorkerManager(TalvoServerInterface& server, FeatureManager& featureManager,
						 const QString& workerProgram, QObject* parent = nullptr);

	~FeatureWorkerManager() override;

	quint16 port() const
	{
		return m_port;
	}

	bool startManagedSystemWorker(Feature::Uid featureUid);
	bool startUnmanagedSessionWorker(Feature::Uid featureUid);
	void stopWorker(Feature::Uid featureUid);

	bool isWorkerRunning(Feature::Uid featureUid);

	void sendMessage(const FeatureMessage& message);
	void sendMessageToManagedSystemWorker(const FeatureMessage& message);
	void sendMessageToUnmanagedSessionWorker(const FeatureMessage& message);

Q_SIGNALS:
	// The worker of the feature is gone, whatever the reason: stopped, ended, crashed or its link dropped.
	void workerEnded(Feature::Uid featureUid);

private:
	struct Worker
	{
		QPointer<QTcpSocket> socket;
		QPointer<QProcess> process;
		QList<FeatureMessage> pendingMessages;
		QByteArray token;
		bool authenticated{false};
	};

	bool isManagerThread(Feature::Uid featureUid) const;
	static QByteArray createToken();
	bool workerCommandLine(Feature::Uid featureUid, QString& program, QStringList& arguments) const;

	void acceptConnection();
	void processConnection(QTcpSocket* socket);
	bool isAnnouncedMessageTooLarge(QTcpSocket* socket);
	void closeConnection(QTcpSocket* socket);
	void checkConnectionAuthenticated(QTcpSocket* socket);

	void watchWorkerAuthentication(Feature::Uid featureUid, const QByteArray& token);
	void removeStaleWorker(Feature::Uid featureUid, const QByteArray& token);

	void sendPendingMessages();
	void enqueueSessionWorkerMessage(const FeatureMessage& message);
	void retryPendingSessionWorkerMessages();

	void stopProcess(QProcess* process);
	void waitForProcesses();

	TalvoServerInterface& m_server;
	FeatureManager& m_featureManager;
	const QString m_workerProgram;
	QTcpServer* m_tcpServer;
	quint16 m_port{0};

	QMap<Feature::Uid, Worker> m_workers;
	QRecursiveMutex m_workersLock;
	// messages for workers that have proved themselves go out from the event loop, in the order queued
	std::atomic<bool> m_sendScheduled{false};

	QMap<Feature::Uid, QList<FeatureMessage>> m_pendingSessionWorkerMessages;
	QTimer m_sessionWorkerRetryTimer;
	bool m_sessionUserMissingReported{false};

	// every process started here, so that none outlives the manager
	QList<QPointer<QProcess>> m_processes;

};
