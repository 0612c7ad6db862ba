// One RFB connection as the server keeps it: its socket, its protocol thread, its encoder manager and
// update tracker, the area the viewer asked for, the pending size, format and cursor state, and the
// counted gate that keeps format and size changes from overlapping an update. The protocol thread
// (vncClientThread) runs the handshake and the message loop and calls in here; the server deletes the
// client as it removes it.
#pragma once

#include "OwnedMutex.h"
#include "Region2D.h"
#include "SimpleUpdateTracker.h"
#include "vncClientTable.h"
#include "vncEncodeMgr.h"
#include "vncPointerEvent.h"

#include <windows.h>

#include <omnithread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MouseSimulator;
class VSocket;
class vncClient;
class vncClientDesktop;
class vncClientThread;
class vncClientUpdateThread;
class vncServer;

class vncClient
{
public:
	// the received-version text while none was received at creation
	static constexpr const char* NoVersion = "0.0.0.0";
	static constexpr int VersionSize = 12;
	static constexpr int ClientNameSize = 256;

	// every add wakes the client's update thread
	class ClientUpdateTracker : public rfb::SimpleUpdateTracker
	{
	public:
		explicit ClientUpdateTracker(vncClient* client) :
			rfb::SimpleUpdateTracker(false),
			m_client(client)
		{
		}
		void add_changed(const rfb::Region2D& region) override;
		void add_cached(const rfb::Region2D& region) override;
		void add_copied(const rfb::Region2D& dest, const rfb::Point& delta) override;

	private:
		vncClient* m_client;
	};

	vncClient();
	// deletes the socket
	virtual ~vncClient();
	vncClient(const vncClient&) = delete;
	vncClient& operator=(const vncClient&) = delete;

	// takes the socket and starts the protocol thread; false when the thread cannot be started
	virtual BOOL Init(vncServer* server, VSocket* socket, BOOL preAuthenticated, BOOL shared, vncClientId id);
	// closes the socket, so that the protocol thread's blocking read fails and the thread ends
	virtual void Kill(bool keepObject);
	// Kill(true) was called: the client's removal does not delete it
	bool IsKeptByKiller() const
	{
		return m_keepObject;
	}
	// the desktop the server handed over at admission: its framebuffer goes to the encoder manager;
	// null cuts the client from its desktop (false then)
	virtual BOOL SetDesktop(vncClientDesktop* desktop);
	virtual void UpdateCursorPos();
	virtual void UpdatePalette(bool lock);
	virtual void UpdateLocalFormat(bool lock);
	// the desktop's update lock; null before the client has a desktop
	virtual omni_mutex* GetUpdateLock();
	virtual bool TakeRemoteInputFlag()
	{
		return m_remoteInput.exchange(false);
	}

	// the input rights can only be switched off
	virtual void EnableKeyboard(bool enabled)
	{
		m_keyboardEnabled = m_keyboardEnabled && enabled;
	}
	virtual void EnablePointer(bool enabled)
	{
		m_pointerEnabled = m_pointerEnabled && enabled;
	}
	virtual void EnableOtherInput(bool enabled)
	{
		m_otherInputEnabled = m_otherInputEnabled && enabled;
	}
	bool IsKeyboardEnabled() const
	{
		return m_keyboardEnabled;
	}
	bool IsPointerEnabled() const
	{
		return m_pointerEnabled;
	}
	virtual void SetJapInput(bool enabled)
	{
		m_japInput = enabled;
	}
	virtual void SetUnicodeInput(bool enabled)
	{
		m_unicodeInput = enabled;
	}
	virtual void SetForceCursorShape(bool enabled)
	{
		m_forceCursorShape = enabled;
	}

	virtual const char* GetClientInfo()
	{
		return nullptr;
	}
	virtual const char* GetClientName()
	{
		return m_peerName.c_str();
	}
	virtual vncClientId GetClientId() const
	{
		return m_id;
	}

	// the gate: the update thread may send only while the count is 0; it starts at 1
	virtual void DisableProtocol();
	virtual void EnableProtocol();
	// the caller holds the update lock
	virtual void DisableProtocol_no_mutex();
	virtual void EnableProtocol_no_mutex();
	int ProtocolDisabledCount() const
	{
		return m_disabledCount;
	}

	// the caller holds the update lock; false without the viewer's DesktopSize support
	virtual BOOL SetNewSWSize(long width, long height, BOOL desktopResized);
	virtual void SetMonitorOffset(int x, int y);
	virtual void SetDesktopOrigin(int x, int y, bool singleMonitor);
	virtual void SetDesktopReady(int)
	{
	}
	virtual void SetCacheEnabled(bool enabled);

	// collaboration mode: one viewer controls the local pointer, the others' pointers are drawn by a
	// simulator of their own
	virtual void SetPointerControl(bool hasControl);
	// off: the simulator is stopped and deleted; on: a new one is started
	virtual void SetCursorSimulationOff(bool off);
	bool HasPointerControl() const
	{
		return m_pointerControl;
	}
	// false without a simulator
	bool RepaintSimulatedCursor(int x, int y);
	// the simulator's cursor slot (0 when all were taken, -1 without a simulator) and where it was last
	// asked to draw
	int SimulatedCursor(int& x, int& y);
	// set by the protocol thread of a viewer without control that pressed or released button 1 or 2
	std::atomic<bool> takeControlRequested{false};

	// one FramebufferUpdateRequest as received (10 bytes); the caller holds the update lock. False when
	// the rectangle does not meet the client's view: nothing is recorded then
	BOOL HandleUpdateRequest(const unsigned char* message);
	void TriggerUpdateThread();
	void TriggerUpdate()
	{
		TriggerUpdateThread();
	}
	void ClearUpdateTracker();
	void WakeCaptureLoop();

	// the update thread and the framebuffer update messages (vncClientUpdates.cpp); the sends run under
	// the update lock, on the update thread
	static constexpr int IdlePollLimit = 300;
	static constexpr int MaxSeparateCacheRects = 5;
	// takes the update lock: whether the capture loop should look for changes for this viewer
	virtual bool WantsUpdate();
	BOOL SendUpdate(rfb::SimpleUpdateTracker& update);
	BOOL SendRectangle(const rfb::Rect& rect);
	BOOL SendCopyRect(const rfb::Rect& dest, const rfb::Point& source);
	BOOL SendCacheRect(const rfb::Rect& rect);
	BOOL SendCacheRectangles(const rfb::RectVector& rects);
	BOOL SendCacheZip(const rfb::RectVector& rects);
	BOOL SendCursorPosUpdate();
	BOOL SendRFBMsgQueue(uint8_t type, uint8_t* buffer, int length);
	BOOL SendPalette();
	// one SetColourMapEntries entry: each 8-bit component as a 16-bit value, the component in its high byte
	static void PutColourMapEntry(uint8_t* out, const rfb::PaletteEntry& colour);
	// ends and joins the update thread, for good; the caller holds neither the clients lock nor the update
	// lock
	void StopUpdateThread();
	bool UsesZlibStreamEncoding() const;
	bool UsesUltraEncoding() const;
	bool UsesUltra2Encoding() const;
	bool UsesNonRawEncoding() const;

	void SetReceivedVersion(const char (*version)[VersionSize + 1]);
	void SetTag(int tag)
	{
		m_tag = tag;
	}
	int GetTag() const
	{
		return m_tag;
	}
	void SetConnectTime(DWORD tick)
	{
		m_connectTime = tick;
	}
	DWORD GetConnectTime() const
	{
		return m_connectTime;
	}
	// the desktop has captured the screen since the client came: a batch held back for it may go
	void SetScreenReady();
	void SetConnectionDetails(const char* name, const char* host, int port, BOOL final);

	// what the checks of a test program read
	vncEncodeMgr& EncodeManager()
	{
		return m_encodemgr;
	}
	const rfb::Region2D& RequestedRegion() const
	{
		return m_incrRgn;
	}
	ClientUpdateTracker& UpdateTracker()
	{
		return m_updateTracker;
	}
	const char* ClientNameText() const
	{
		return m_clientName;
	}
	bool IsChallenged() const
	{
		return m_challenged;
	}
	bool IsNewSizePending() const
	{
		return m_newSizePending;
	}
	bool IsCursorShapeUpdatesOn() const
	{
		return m_xCursorShapes || m_richCursorShapes;
	}
	bool IsPointerPositionOn() const
	{
		return m_pointerPosition;
	}
	bool IsCopyRectOn() const
	{
		return m_copyRect;
	}
	bool IsCacheOn() const
	{
		return m_cacheEnabled;
	}
	bool IsLastRectOn() const
	{
		return m_lastRect;
	}
	unsigned Scale() const
	{
		return m_scale;
	}
	bool IsScaleChanged() const
	{
		return m_scaleChanged;
	}
	bool IsPalmScale() const
	{
		return m_palmScale;
	}
	bool IsFormatChanged() const
	{
		return m_formatChanged;
	}
	bool IsProtocolReady() const
	{
		return m_protocolReady;
	}

	DWORD addedTick{0};

private:
	friend class vncClientThread;
	friend class vncClientUpdateThread;
	friend class vncClientTestAccess;
	void enableProtocol(const char* signature);
	// the size report that answers a pending size change
	BOOL sendSizeReport();
	// the rectangle in the viewer's coordinates
	rfb::Rect scaledRect(const rfb::Rect& rect) const;

	vncServer* m_server{nullptr};
	VSocket* m_socket{nullptr};
	vncClientThread* m_thread{nullptr};
	vncClientDesktop* m_desktop{nullptr};
	std::string m_peerName{"<unknown>"};
	std::string m_peerNameSecond{"<unknown>"};
	vncClientId m_id{-1};
	char m_receivedVersion[VersionSize + 1]{};
	std::atomic<bool> m_running{false};
	// Kill(true): whoever killed the client deletes it, not the end of the protocol thread
	std::atomic<bool> m_keepObject{false};
	int m_tag{0};
	std::string m_connectName;
	std::string m_connectHost;
	int m_connectPort{0};
	BOOL m_connectFinal{FALSE};

	// the gate, under the update lock
	int m_disabledCount{1};

	vncEncodeMgr m_encodemgr;
	ClientUpdateTracker m_updateTracker;
	rfb::Region2D m_incrRgn;
	rfb::Rect m_screenRect;
	unsigned m_scale{1};
	unsigned m_requestedScale{1};
	int m_monitorOffsetX{0};
	int m_monitorOffsetY{0};
	int m_originX{0};
	int m_originY{0};
	bool m_singleMonitor{false};
	bool m_firstRequest{true};

	// size and format changes
	bool m_newSizePending{false};
	long m_newWidth{0};
	long m_newHeight{0};
	bool m_useNewSWSize{false};
	bool m_useExtDesktopSize{false};
	bool m_extDesktopSizeAllowed{true};
	std::atomic<bool> m_formatChanged{false};
	std::atomic<bool> m_scaleChanged{false};
	std::atomic<bool> m_palmScale{false};
	std::atomic<bool> m_screenReady{false};
	std::atomic<bool> m_protocolReady{false};

	// encoding options of the last SetEncodings
	bool m_copyRect{false};
	bool m_cacheEnabled{false};
	bool m_lastRect{false};
	bool m_xCursorShapes{false};
	bool m_richCursorShapes{false};
	bool m_pointerPosition{false};
	bool m_tightRequested{false};
	bool m_zrleRequested{false};

	// cursor
	bool m_cursorPosPending{false};
	int m_cursorX{0};
	int m_cursorY{0};
	bool m_cursorShapePending{false};
	bool m_cursorShapeInUse{false};
	// the desktop's cursor shape count when this client last took a new shape
	uint32_t m_cursorShapeSent{0};
	bool m_cursorMoved{false};

	// input
	bool m_keyboardEnabled{true};
	bool m_pointerEnabled{true};
	bool m_otherInputEnabled{true};
	bool m_japInput{false};
	bool m_unicodeInput{false};
	bool m_forceCursorShape{false};
	std::atomic<bool> m_remoteInput{false};
	vncPointerMessage m_lastPointer;
	std::atomic<bool> m_pointerControl{false};
	// another client's protocol thread replaces the simulator while this one's repaints it
	OwnedMutex<std::mutex> m_simulatorLock;
	std::unique_ptr<MouseSimulator> m_simulator;
	int m_simulatedX{0};
	int m_simulatedY{0};

	// handshake
	char m_clientName[ClientNameSize]{};
	std::atomic<bool> m_challenged{false};
	bool m_loopback{false};
	DWORD m_connectTime{0};
	std::atomic<bool> m_socketReady{false};

	// the update thread and its batches, under the update lock
	vncClientUpdateThread* m_updateThread{nullptr};
	bool m_updateThreadStopped{false};
	std::atomic<bool> m_continuousUpdate{false};
	int m_idlePollCount{0};
	rfb::Rect m_lastCursorRect;
	std::vector<uint8_t> m_cacheZipInput;
	std::vector<uint8_t> m_cacheZipOutput;
};
