// The worker's link to the server's worker manager: connects, proves itself with its token and relays messages.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "Feature.h"

class FeatureMessage;
class TalvoWorkerInterface;

class FeatureWorkerManagerConnection : public QObject
{
	Q_OBJECT
public:
	static constexpr int ConnectionRetryInterval = 3000;

	// Exit code of a worker that gave up because it could not prove itself in time.
	static constexpr int AuthenticationTimeoutExitCode = 1;

	FeatureWorkerManagerConnection(TalvoWorkerInterface& worker, Feature::Uid featureUid, QObject* parent = nullptr);

	void setAuthToken(const QByteArray& token);

	bool sendMessage(const FeatureMessage& message);

private:
	void tryConnection();
	void sendInitMessage();
	void receiveMessages();
	void giveUp();

	TalvoWorkerInterface& m_worker;
	const int m_port;
	QTcpSocket* m_socket;
	const Feature::Uid m_featureUid;
	QByteArray m_token;
	QTimer* m_retryTimer;

	// the manager drops a worker that has not proved itself within its deadline, so retrying longer is futile
	QTimer* m_authenticationDeadlineTimer;
	bool m_initMessageSent{false};

};
