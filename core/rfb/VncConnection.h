// The RFB client thread of one remote computer: connects and reconnects, keeps its framebuffer and sends queued input.
#pragma once

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QQueue>
#include <QReadWriteLock>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include "NativeSocket.h"
#include "SocketDevice.h"
#include "TcpConnector.h"
#include "VncConnectionConfiguration.h"

typedef struct _rfbClient rfbClient;

class VncEvent;

class TALVO_CORE_EXPORT VncConnection : public QThread
{
	Q_OBJECT
public:
	using Quality = VncConnectionConfiguration::Quality;

	enum class State {
		None,
		Disconnected,
		Connecting,
		HostOffline,
		HostNameResolutionFailed,
		ServerNotRunning,
		AuthenticationFailed,
		AccessControlFailed,
		ConnectionFailed,
		Connected
	};
	Q_ENUM(State)

	enum class ControlFlag : uint {
		RescalePending = 0x1,
		HostAnswered = 0x2,
		StopRequested = 0x4,
		ReconnectRequested = 0x8,
		DeleteWhenDone = 0x10,
		NoHostPing = 0x20,
		ManualUpdatePacing = 0x40,
		NoFramebufferUpdates = 0x80,
		CopyPresentedImage = 0x100,
		// quality or remote cursor changed: the connection thread sends new encodings
		EncodingsUpdated = 0x200
	};
	Q_ENUM(ControlFlag)

	enum class FramebufferState {
		Invalid,
		Initialized,
		Valid
	};
	Q_ENUM(FramebufferState)

	enum class FramebufferUpdateType {
		Full,
		Incremental
	};
	Q_ENUM(FramebufferUpdateType)

	// Tag of the connection in its library client; the authenticated connection uses its own.
	static constexpr int VncConnectionTag = 0x590123;

	static constexpr int LogBufferSize = 256;

	explicit VncConnection(QObject* parent = nullptr);
	~VncConnection() override;

	void restart();
	void stop();
	// Ends the sending direction only: the peer reads everything up to its end and then closes,
	// while this side keeps reading. A close with unread input would reset the connection, and the
	// peer's system drops on a reset what its program has not read yet.
	void finishSending();
	void stopAndDeleteLater();
	void deleteLaterInMainThread();

	// Ends and deletes the connections whose deferred deletion is still due: the core's teardown calls it,
	// since after the event loop has gone that deletion never runs and the threads would outlive the core.
	static void finishPendingDeletions();

	// Takes the host and any port of the text as HostAddress reads it; a text it rejects leaves
	// no host to connect to and gives false.
	bool setHost(const QString& host);
	QString host() const;

	void setPort(int port);
	int port() const;

	// The port a connection attempt uses: the one set, else the configured server port.
	int effectivePort() const;

	void setServerReachable();

	void setScaledSize(QSize size);
	QSize scaledSize() const;

	void setFramebufferUpdateInterval(int interval);

	int framebufferUpdateInterval() const
	{
		return m_framebufferUpdateInterval.loadRelaxed();
	}

	void setQuality(Quality quality);

	Quality quality() const
	{
		return Quality(m_quality.loadRelaxed());
	}

	void setUseRemoteCursor(bool enabled);

	// Security types the client accepts; empty leaves the library's own choice.
	void setSecurityTypes(const QList<uint32_t>& securityTypes);

	void setControlFlag(ControlFlag flag, bool on);
	bool isControlFlagSet(ControlFlag flag) const;

	State state() const
	{
		return State(m_state.loadAcquire());
	}

	FramebufferState framebufferState() const
	{
		return FramebufferState(m_framebufferState.loadAcquire());
	}

	bool hasValidFramebuffer() const
	{
		return framebufferState() == FramebufferState::Valid;
	}

	QImage image();
	QImage scaledFramebuffer();
	void rescaleFramebuffer();

	void enqueueEvent(VncEvent* event);
	void keyEvent(unsigned int keysym, bool pressed);
	void mouseEvent(int x, int y, int buttonMask);
	void clientCut(const QString& text);
	// True once every queued event is written out and the peer has acknowledged all bytes sent.
	bool isEventQueueEmpty();

	// Connection thread only.
	void requestFramebufferUpdate(FramebufferUpdateType updateType);
	void presentFramebufferUpdate();

	static void* clientData(rfbClient* client, int tag);
	// Connection thread only (connectionPrepared is emitted there): the hooks read it without a lock.
	void setClientData(int tag, void* data);

	static void initLogging(bool debug);

	// Gives up the client's connection from a hook or an event, on the connection thread.
	static void dropConnection(rfbClient* client);

	static qint64 libvncClientDispatcher(char* buffer, qint64 bytes, SocketDevice::SocketOperation operation, void* user);

	// How long the destructor waits for the thread before it says so; it waits on then.
	int threadWaitBound() const;

	// How long the connection waits for an update before it sends an incremental request of its own,
	// given its update interval (0 or less: unpaced), whether the framebuffer is valid and how many of
	// its own requests went unanswered since the last update.
	static int incrementalUpdateTimeout(int interval, bool validFramebuffer, int initialTimeout, int fullUpdateTimeout,
										int unansweredRequests);

Q_SIGNALS:
	void connectionPrepared();
	void imageUpdated(int x, int y, int w, int h);
	void framebufferUpdateComplete();
	void framebufferSizeChanged(int w, int h);
	void cursorPosChanged(int x, int y);
	void cursorShapeUpdated(const QImage& cursorShape, int xh, int yh);
	void gotCut(const QString& text);
	void stateChanged();

protected:
	void run() override;

private:
	void establishConnection();
	void handleConnection();
	void readUntilPeerCloses();
	void closeConnection();

	rfbClient* createClient();
	TcpConnector::Result connectClient(rfbClient* client);
	void handleFailedAttempt(TcpConnector::Result connectResult);

	void setState(State state);

	bool initFrameBuffer(rfbClient* client);
	void finishFrameBufferUpdate();
	void updatePresentationMode();

	void applyEncodingChanges();
	void updateEncodingSettings();
	void sendEvents();
	void clearEventQueue();
	bool hasQueuedEvents();

	void sleep(int milliseconds);
	void wakeSleeper();
	// Waits up to the time (in microseconds) for data from the server, or until an event is queued: above
	// 0 when the server sent something, 0 when not, below 0 on failure.
	int waitForServerMessage(unsigned int timeout);
	void closeWatchedSocket();

	static void rfbClientLogDebug(const char* format, ...);
	static void rfbClientLogNone(const char* format, ...);
	static void framebufferCleanup(void* framebuffer);

	static signed char hookInitFrameBuffer(rfbClient* client);
	static void hookUpdateFB(rfbClient* client, int x, int y, int w, int h);
	static void hookFinishFrameBufferUpdate(rfbClient* client);
	static signed char hookHandleCursorPos(rfbClient* client, int x, int y);
	static void hookCursorShape(rfbClient* client, int xh, int yh, int w, int h, int bpp);
	static void hookCutText(rfbClient* client, const char* text, int textlen);

	static VncConnection* connectionOf(rfbClient* client);

	struct PendingDeletions
	{
		QMutex mutex;
		QSet<VncConnection*> connections;
	};
	static PendingDeletions& pendingDeletions();
	static bool takePendingDeletion(VncConnection* connection);

	// timing, copied at construction
	int m_threadTerminationTimeout{VncConnectionConfiguration::DefaultThreadTerminationTimeout};
	int m_connectTimeout{VncConnectionConfiguration::DefaultConnectTimeout};
	int m_readTimeout{VncConnectionConfiguration::DefaultReadTimeout};
	int m_connectionRetryInterval{VncConnectionConfiguration::DefaultConnectionRetryInterval};
	int m_messageWaitTimeout{VncConnectionConfiguration::DefaultMessageWaitTimeout};
	int m_initialFramebufferUpdateTimeout{VncConnectionConfiguration::DefaultInitialFramebufferUpdateTimeout};
	int m_framebufferUpdateTimeout{VncConnectionConfiguration::DefaultFramebufferUpdateTimeout};
	int m_socketKeepaliveIdleTime{VncConnectionConfiguration::DefaultSocketKeepaliveIdleTime};
	int m_socketKeepaliveInterval{VncConnectionConfiguration::DefaultSocketKeepaliveInterval};
	int m_socketKeepaliveCount{VncConnectionConfiguration::DefaultSocketKeepaliveCount};

	QAtomicInt m_state{int(State::Disconnected)};
	QAtomicInt m_framebufferState{int(FramebufferState::Invalid)};
	QAtomicInteger<uint> m_controlFlags{0};
	// the current connection's sending direction is ended: it is only read from until the peer closes
	QAtomicInt m_sendingFinished{0};

	// the connection thread's own: no other thread touches the library client
	rfbClient* m_client{nullptr};
	// a duplicate of the client's socket, shut down by stop() to wake blocking reads and writes
	NativeSocket::Descriptor m_watchedSocket{NativeSocket::Invalid};
	// the connection thread's own: the numeric address of the last attempt
	QString m_attemptedAddress;
	// whether run() has passed its end, so that a deletion must not wait for it any more
	bool m_runEnded{true};
	QAtomicInt m_deletionPosted{0};
	uint8_t m_emptyFramebuffer[4]{};

	QAtomicInt m_quality{int(Quality::Highest)};

	QString m_host;
	int m_port{-1};
	int m_defaultPort{-1};
	QList<uint32_t> m_securityTypes;

	QAtomicInt m_useRemoteCursor{0};

	mutable QMutex m_globalMutex;

	QMutex m_eventQueueMutex;
	QQueue<VncEvent*> m_eventQueue;

	QMutex m_sleeperMutex;
	NativeSocket::Descriptor m_wakeDescriptor{NativeSocket::Invalid};
	QWaitCondition m_loopWaitCondition;
	QWaitCondition m_updateIntervalSleeper;

	QAtomicInt m_framebufferUpdateInterval{0};

	QElapsedTimer m_fullFramebufferUpdateTimer;
	QElapsedTimer m_incrementalFramebufferUpdateTimer;
	// the connection thread's own: incremental requests of its own since the last update
	int m_unansweredUpdateRequests{0};

	QImage m_image;
	QList<QRect> m_dirtyRects;
	bool m_presentedImageIsCopy{false};
	// set once an update painted into the framebuffer of the current attempt
	bool m_framebufferPainted{false};
	QImage m_presentedImage;
	QReadWriteLock m_imgLock;

	// the connection thread's own: what the update in progress painted
	QRect m_updatedRect;

	QMutex m_scaledFramebufferMutex;
	QImage m_scaledFramebuffer;
	QSize m_scaledSize{-1, -1};
	// what changed since the last rescale, unless the whole thumbnail is due
	QRect m_rescaleRect;
	bool m_rescaleAll{true};

};
