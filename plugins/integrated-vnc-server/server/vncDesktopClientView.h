// The captured desktop as the server's clients use it: owns the desktop object and its capture thread,
// and answers the clients' questions from the desktop and its framebuffer copies.
#pragma once

#include "vncClientDesktop.h"

#include <windows.h>

#include <memory>

class vncDesktop;
class vncServer;

class vncDesktopClientView : public vncClientDesktop
{
public:
	vncDesktopClientView();
	// ends the capture thread and releases the desktop; the caller holds neither the clients lock nor the
	// update lock, which the capture thread may be waiting for
	~vncDesktopClientView() override;
	vncDesktopClientView(const vncDesktopClientView&) = delete;
	vncDesktopClientView& operator=(const vncDesktopClientView&) = delete;

	// starts the desktop's capture thread for the server: 0, or the start-up's result code
	DWORD Start(vncServer* server);

	omni_mutex& UpdateLock() override;
	vncBufferAccess* Buffer() override;
	rfb::Rect GetScaledRect() override;
	rfb::Rect GetScreenRect() override;
	unsigned GetScale() override;
	bool SetScale(int scale) override;
	rfbPixelFormat GetLocalFormat() override;
	void SetGreyScale(bool enabled) override;
	void EnableCache(bool enabled) override;
	void SetCursorUpdatePending() override;
	rfb::Rect GetCursorRect() override;
	void DivideCursorRect(int scale) override;
	rfb::Rect GetShownScreenRect() override;
	void GetDesktopOrigin(int& x, int& y, bool& singleMonitor) override;
	void GetMonitorOffset(int& x, int& y) override;
	void WakeCaptureLoop() override;
	void RequestFullScreenUpdate() override;
	void ScheduleCursorUpdate() override;
	void UpdateLocalInputLock(bool recordOnly) override;
	uint32_t CursorShapeGeneration() override;
	vncCursorSource* CursorSource() override;

private:
	std::unique_ptr<vncDesktop> m_desktop;
};
