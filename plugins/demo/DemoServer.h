// The presenter's demo server: an RFB client of the computer's own VNC server plugin that queues every
// framebuffer update once while viewers watch, and a TCP server that hands each viewer to a thread serving
// it from that queue.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QReadWriteLock>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <memory>

#include <rfb/rfbproto.h>

#include "ConnectionRejectionLog.h"
#include "DemoMessageQueue.h"
#include "HandshakeAdmission.h"
#include "crypto/Crypto.h"

class DemoConfiguration;
class DemoServerConnection;
class VncClientProtocol;

class DemoServer : public QTcpServer
{
	Q_OBJECT
public:
	using Password = Crypto::SecureArray;

	static constexpr int InitialQuality = 6;
	static constexpr int MaximumQuality = 9;
	static constexpr qint64 QualityStepInterval = 15000;
	static constexpr int KiloByte = 1024;
	// A link that reports no speed (or a slow one) is taken as a local one.
	static constexpr int UnknownLinkBandwidthLimit = 102400;
	static constexpr int VncConnectRetryInterval = 1000;
	// With no viewer for this long, after the start or after the last one left, the demo server leaves
	// the VNC server alone until the next one comes; a viewer who reconnects within it finds the chain
	// running. Tests shorten it through TestTimeout.
	static constexpr int IdleTime = 10000;
	static constexpr auto IdleTimeName = "DEMO_IDLE";
	static constexpr int TerminateWaitTime = 5000;
	static constexpr int TerminateRetryInterval = 1000;
	// Viewers that have not authenticated yet; a stranger cannot pile up threads beyond this.
	static constexpr int MaximumUnauthenticatedConnections = 16;
	// ... nor take all of these places from one host. Several sessions of one terminal server may watch.
	static constexpr int MaximumUnauthenticatedConnectionsPerHost = 4;
	static constexpr int WriteLockWarningTime = 10;
	static constexpr int ReadLockWarningTime = 100;
	// Tests shorten the queue's times (DemoMessageQueue's defaults) through TestTimeout.
	static constexpr auto RetentionTimeName = "DEMO_RETENTION";
	static constexpr auto MaximumLagName = "DEMO_MAXIMUM_LAG";
	// Benchmarks follow the queue through it: every that many ms a warning line with what it holds.
	static constexpr auto QueueReportVariable = "TALVO_TEST_DEMO_QUEUE_REPORT";

	DemoServer(int vncServerPort, const Password& vncServerPassword, const Password& demoAccessToken,
			   const DemoConfiguration& configuration, int demoServerPort, QObject* parent);
	~DemoServer() override;

	// KB/s for all viewers together from the configured MB/s; exactly 100 derives it from the link speed.
	static int bandwidthLimit(int configuredLimit, int linkSpeedMbits);

	// The JPEG quality after a step in which bytes were queued over elapsed ms for the given viewers.
	static int steppedQuality(int quality, qint64 bytes, qint64 elapsed, int connectionCount, int bandwidthLimit);

	// The queue's times, as TestTimeout gives them; the defaults for both when the lag would not be longer
	// than the retention time.
	static DemoMessageQueue::Times queueTimes();

	// Sets the reset flags of all four compression streams in the update's first Tight rectangle, so that
	// every decoder starts its streams afresh there; false when the update has none before a rectangle
	// of another encoding.
	static bool resetCompressionStreams(QByteArray& message);

	static rfbPixelFormat requestedPixelFormat();
	static QList<uint32_t> requestedEncodings(int quality);

	// Ends every viewer thread and deletes the server once they are gone; no reconnect follows.
	void terminate();

	void lockDataForRead();
	void unlockData()
	{
		m_dataLock.unlock();
	}

	// Read only with the read lock held.
	const DemoMessageQueue& messageQueue() const
	{
		return m_messageQueue;
	}

	int epoch() const
	{
		return m_epoch.load();
	}

	int quality() const
	{
		return m_quality;
	}

	int currentBandwidthLimit() const
	{
		return m_bandwidthLimit;
	}

	int connectionCount() const;

	// Whether the demo server reads the VNC server: while viewers watch or are about to.
	bool isPulling() const
	{
		return m_resting == false;
	}

Q_SIGNALS:
	// Tests follow the chain's restarts through it.
	void restarted(int epoch);

protected:
	void incomingConnection(qintptr socketDescriptor) override;

private:
	// Drops every viewer and starts over with a new epoch.
	void reconnectToVncServer();
	// A new connection to the VNC server under the viewers who watch on, for a fresh key frame.
	void renewVncConnection();
	void connectToVncServer();
	void retryVncConnection();
	void start();
	void readFromVncServer();
	bool receiveVncServerMessage();
	void requestFramebufferUpdate();
	void enqueueFramebufferUpdateMessage(const QByteArray& message);
	void stepQuality();
	void reportQueue();
	void applyEncodings(int quality);
	void acceptPendingConnections();
	void handleSynchronizationLost(int epochId);
	void handleKeyFrameNeeded(int epochId);
	bool hasViewers() const;
	void updateIdleTimer();
	// No viewer is there or about to come: no more updates from the VNC server.
	void rest();
	// A viewer comes to a resting demo server: a new chain starts with a key frame for it.
	void wake();
	qint64 lowestNeededIndex() const;
	// Whether the connection may wait for its viewer's token, after closing one that waits in its place
	// if need be.
	bool admit(const QHostAddress& host);

	struct PendingConnection
	{
		qintptr socketDescriptor;
		QHostAddress host;
	};

	const DemoConfiguration& m_configuration;
	const int m_keyFrameInterval;
	const quint16 m_vncServerPort;
	const Password m_demoAccessToken;

	QList<PendingConnection> m_pendingConnections;
	QList<QPointer<DemoServerConnection>> m_connections;

	QTcpSocket m_vncServerSocket;
	std::unique_ptr<VncClientProtocol> m_vncClientProtocol;
	bool m_vncServerConnected{false};
	bool m_renewingConnection{false};
	QByteArray m_previousServerInitMessage;
	// set until the first Tight rectangle of a new connection has passed
	bool m_resetCompressionStreams{false};
	QTimer m_vncConnectRetryTimer;
	QTimer m_queueReportTimer;
	quint64 m_queueReports{0};
	QTimer m_idleTimer;
	bool m_resting{false};

	QReadWriteLock m_dataLock;
	DemoMessageQueue m_messageQueue;
	std::atomic<int> m_epoch{0};

	QTimer m_framebufferUpdateTimer;
	QElapsedTimer m_keyFrameTimer;
	QElapsedTimer m_bandwidthTimer;
	bool m_requestFullFramebufferUpdate{false};
	quint64 m_fullUpdateRequests{0};
	int m_quality{InitialQuality};
	qint64 m_bytesSinceStep{0};
	int m_bandwidthLimit;

	HandshakeAdmission m_admission{MaximumUnauthenticatedConnections, MaximumUnauthenticatedConnectionsPerHost};
	QElapsedTimer m_admissionClock;
	ConnectionRejectionLog m_rejections;

};
