// What a client uses of the captured desktop and its framebuffer: the update lock all clients share,
// the framebuffer's size, scale and format, the cursor, the shown screen, and the nudges to the capture
// side. The desktop object implements it; a test program serves it from memory.
#pragma once

#include "PixelFormat.h"
#include "Rect.h"
#include "vncBufferAccess.h"

#include <omnithread.h>

class vncCursorSource;

class vncClientDesktop
{
public:
	static constexpr int MinScale = 1;
	static constexpr int MaxScale = 9;

	virtual ~vncClientDesktop() = default;

	// re-entrant; the update lock of every client of the desktop and of the capture side
	virtual omni_mutex& UpdateLock() = 0;
	// the framebuffer copies the client's encoder manager encodes from
	virtual vncBufferAccess* Buffer() = 0;

	// origin 0, 0; right and bottom divided by the scale divisor
	virtual rfb::Rect GetScaledRect() = 0;
	// unscaled, origin 0, 0
	virtual rfb::Rect GetScreenRect() = 0;
	virtual unsigned GetScale() = 0;
	// 1 to 9; false when the buffers cannot be set up for it
	virtual bool SetScale(int scale) = 0;
	virtual rfbPixelFormat GetLocalFormat() = 0;
	virtual void SetGreyScale(bool enabled) = 0;
	virtual void EnableCache(bool enabled) = 0;
	// the cursor shape is grabbed and sent again
	virtual void SetCursorUpdatePending() = 0;
	// the desktop's cursor rectangle; a scale change divides it
	virtual rfb::Rect GetCursorRect() = 0;
	virtual void DivideCursorRect(int scale) = 0;
	// the shown screen relative to the virtual-screen origin
	virtual rfb::Rect GetShownScreenRect() = 0;
	// the virtual-screen origin, whether one monitor is shown, and that monitor's offset
	virtual void GetDesktopOrigin(int& x, int& y, bool& singleMonitor) = 0;
	virtual void GetMonitorOffset(int& x, int& y) = 0;

	virtual void WakeCaptureLoop() = 0;
	virtual void RequestFullScreenUpdate() = 0;
	virtual void ScheduleCursorUpdate() = 0;
	virtual void UpdateLocalInputLock(bool recordOnly) = 0;

	// counts the cursor shapes the capture side grabbed for the viewers that take shapes; a client whose
	// last sent count differs has a new shape to send
	virtual uint32_t CursorShapeGeneration()
	{
		return 0;
	}
	// where the cursor shape is read from; null when the desktop has none
	virtual vncCursorSource* CursorSource()
	{
		return nullptr;
	}
	virtual void ApplyLocalInputLock()
	{
		UpdateLocalInputLock(false);
	}
};
