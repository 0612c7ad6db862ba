// The RFB client thread of one remote computer and its state machine: connects and reconnects, hands the library's
// paints to its framebuffer and sends the queued input.
#pragma once

#include <QAtomicInt>
#include <QImage>
#include <QMutex>
#include <QThread>

#include "SocketDevice.h"
#include "TcpConnector.h"
#include "VncConnectionConfiguration.h"
#include "VncEvent.h"
#include "VncEventQueue.h"
#include "VncFramebuffer.h"
#include "VncLibraryClient.h"
#include "VncUpdatePacer.h"
#include "WatchedSocket.h"

typedef struct _rfbClient rfbClient;

class VncConnectionTeardown;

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
		HostAnswered = 0x2,
		StopRequested = 0x4,
		ReconnectRequested = 0x8,
		NoHostPing = 0x20,
		ManualUpdatePacing = 0x40,
		NoFramebufferUpdates = 0x80,
		CopyPresentedImage = 0x100,
		// quality or remote cursor changed: the connection thread sends new encodings
		EncodingsUpdated = 0x200
	};
	Q_ENUM(ControlFlag)

	using FramebufferState = VncFramebuffer::State;

	// Tag of the connection in its library client; the authenticated connection uses its own.
	static constexpr int VncConnectionTag = 0x590123;

	explicit VncConnection(QObject* parent = nullptr);
	~VncConnection() override;

	void restart();
	void stop();
	// Ends the sending direction only: the peer reads everything up to its end and then closes,
	// while this side keeps reading. A close with unread input would reset the connection, and the
	// peer's system drops on a reset what its program has not read yet.
	void finishSending();
	// Stops the connection and hands it to the core's teardown, which deletes it once its thread has ended, or at
	// the core's end; nothing of it may be touched after the call. Without a core (or once the core is ending)
	// it goes at once: then nothing is left that would outlive its thread.
	void stopAndDeleteLater();

	// Takes the host and any port of the text as HostAddress reads it; a text it rejects leaves
	// no host to connect to and gives false.
	bool setHost(const QString& host);
	QString host() const;

	void setPort(int port);
	int port() const;

	// The port a connection attempt uses: the one set, else the configured server port.
	int effectivePort() const;

	void setServerReachable()
	{
		setControlFlag(ControlFlag::HostAnswered, true);
	}

	void setScaledSize(QSize size)
	{
		m_framebuffer.setThumbnailSize(size);
	}

	QSize scaledSize() const
	{
		return m_framebuffer.thumbnailSize();
	}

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
	bool isControlFlagSet(ControlFlag flag) const
	{
		return (m_controlFlags.loadAcquire() & uint(flag)) != 0;
	}

	State state() const
	{
		return State(m_state.loadAcquire());
	}

	FramebufferState framebufferState() const
	{
		return m_framebuffer.state();
	}

	bool hasValidFramebuffer() const
	{
		return m_framebuffer.isValid();
	}

	QImage image() const
	{
		return m_framebuffer.image();
	}

	QImage scaledFramebuffer()
	{
		return m_framebuffer.thumbnail();
	}

	void rescaleFramebuffer()
	{
		m_framebuffer.rescale();
	}

	void enqueueEvent(VncEvent* event);
	void keyEvent(unsigned int keysym, bool pressed)
	{
		enqueueEvent(new VncKeyEvent(keysym, pressed));
	}

	void mouseEvent(int x, int y, int buttonMask)
	{
		enqueueEvent(new VncPointerEvent(x, y, buttonMask));
	}

	void clientCut(const QString& text)
	{
		enqueueEvent(new VncClientCutEvent(text));
	}

	// True once every queued event is written out and the peer has acknowledged all bytes sent.
	bool isEventQueueEmpty();

	static void* clientData(rfbClient* client, int tag)
	{
		return VncLibraryClient::clientData(client, tag);
	}

	// Connection thread only (connectionPrepared is emitted there): the hooks read it without a lock.
	void setClientData(int tag, void* data);

	// Gives up the client's connection from a hook or an event, on the connection thread.
	static void dropConnection(rfbClient* client)
	{
		VncLibraryClient::dropConnection(client);
	}

	static qint64 libvncClientDispatcher(char* buffer, qint64 bytes, SocketDevice::SocketOperation operation, void* user)
	{
		return VncLibraryClient::dispatch(buffer, bytes, operation, user);
	}

	// How long the destructor waits for the thread before it says so; it waits on then.
	int threadWaitBound() const;

	// How long the connection waits for an update before it sends an incremental request of its own.
	static int incrementalUpdateTimeout(int interval, bool validFramebuffer, int initialTimeout, int fullUpdateTimeout,
										int unansweredRequests)
	{
		return VncUpdatePacer::incrementalUpdateTimeout(interval, validFramebuffer, initialTimeout, fullUpdateTimeout,
														unansweredRequests);
	}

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
	friend class VncClientHooks;
	friend class VncConnectionTeardown;

	enum class FramebufferUpdateType {
		Full,
		Incremental
	};

	void establishConnection();
	void handleConnection();
	// Waits for the server, handles what it sent or asks for an update when it has been silent too long;
	// false when the connection is to end.
	bool handleServerMessages(int interval);
	void readUntilPeerCloses();
	void closeConnection();

	rfbClient* createClient();
	TcpConnector::Result connectClient(rfbClient* client);
	void handleFailedAttempt(TcpConnector::Result connectResult);

	void setState(State state);

	bool initFrameBuffer(rfbClient* client);
	void finishFrameBufferUpdate();
	void reportPresentedRects();
	void requestFramebufferUpdate(FramebufferUpdateType updateType);

	void applyEncodingChanges();
	void updateEncodingSettings();

	// Waits up to the time (in microseconds) for data from the server, or until an event is queued: above
	// 0 when the server sent something, 0 when not, below 0 on failure.
	int waitForServerMessage(unsigned int timeout);

	// The teardown's side: false when the run has ended already (or never began), and the teardown is not told.
	bool attachToTeardown(VncConnectionTeardown* teardown);
	void detachFromTeardown();
	void endRun();

	// without a core, the server's first port
	static constexpr int DefaultPortWithoutCore = 11100;

	const VncConnectionConfiguration::Timing m_timing;

	QAtomicInt m_state{int(State::Disconnected)};
	QAtomicInteger<uint> m_controlFlags{0};
	QAtomicInt m_quality{int(Quality::Highest)};
	QAtomicInt m_useRemoteCursor{0};
	QAtomicInt m_framebufferUpdateInterval{0};

	// guards the settings below and the teardown's side
	mutable QMutex m_mutex;
	QString m_host;
	int m_port{-1};
	int m_defaultPort{-1};
	QList<uint32_t> m_securityTypes;
	// whether run() has passed its end; the teardown to tell when it does
	bool m_runEnded{true};
	VncConnectionTeardown* m_teardown{nullptr};

	// the connection thread's own: no other thread touches the library client
	rfbClient* m_client{nullptr};
	// the connection thread's own: the numeric address of the last attempt
	QString m_attemptedAddress;
	VncUpdatePacer m_updatePacer;

	// shut down by stop() to end the library's blocking reads and writes
	WatchedSocket m_watchedSocket;
	VncFramebuffer m_framebuffer;
	VncEventQueue m_eventQueue;

};
