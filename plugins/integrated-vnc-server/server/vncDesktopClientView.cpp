#include "vncDesktopClientView.h"
#include "vncDesktop.h"

vncDesktopClientView::vncDesktopClientView() :
	m_desktop(std::make_unique<vncDesktop>())
{
}

vncDesktopClientView::~vncDesktopClientView() = default;

DWORD vncDesktopClientView::Start(vncServer* server)
{
	return m_desktop->Init(server);
}

omni_mutex& vncDesktopClientView::UpdateLock()
{
	return m_desktop->GetUpdateLock();
}

vncBufferAccess* vncDesktopClientView::Buffer()
{
	return &m_desktop->Buffer();
}

rfb::Rect vncDesktopClientView::GetScaledRect()
{
	return m_desktop->Buffer().GetScaledRect();
}

rfb::Rect vncDesktopClientView::GetScreenRect()
{
	return m_desktop->Buffer().GetScreenRect();
}

unsigned vncDesktopClientView::GetScale()
{
	return m_desktop->Buffer().GetScale();
}

bool vncDesktopClientView::SetScale(int scale)
{
	return scale >= MinScale && scale <= MaxScale && m_desktop->Buffer().SetScale(uint32_t(scale));
}

rfbPixelFormat vncDesktopClientView::GetLocalFormat()
{
	return m_desktop->Buffer().GetLocalFormat();
}

void vncDesktopClientView::SetGreyScale(bool enabled)
{
	m_desktop->Buffer().SetGreyScale(enabled);
}

void vncDesktopClientView::EnableCache(bool enabled)
{
	m_desktop->Buffer().EnableCache(enabled);
}

void vncDesktopClientView::SetCursorUpdatePending()
{
	m_desktop->Buffer().SetCursorUpdatePending();
}

rfb::Rect vncDesktopClientView::GetCursorRect()
{
	return m_desktop->Buffer().GetCursorRect();
}

void vncDesktopClientView::DivideCursorRect(int scale)
{
	if (scale > 0) {
		m_desktop->DivideCursorRect(scale);
	}
}

rfb::Rect vncDesktopClientView::GetShownScreenRect()
{
	return m_desktop->ScreenRect();
}

void vncDesktopClientView::GetDesktopOrigin(int& x, int& y, bool& singleMonitor)
{
	const rfb::Point origin = m_desktop->CaptureOrigin();
	x = origin.x;
	y = origin.y;
	singleMonitor = m_desktop->MonitorCount() == 1;
}

void vncDesktopClientView::GetMonitorOffset(int& x, int& y)
{
	const rfb::Point offset = m_desktop->MonitorOffset();
	x = offset.x;
	y = offset.y;
}

void vncDesktopClientView::WakeCaptureLoop()
{
	m_desktop->WakeCaptureLoop();
}

void vncDesktopClientView::RequestFullScreenUpdate()
{
	m_desktop->RequestFullScreenUpdate();
}

void vncDesktopClientView::ScheduleCursorUpdate()
{
	m_desktop->ScheduleCursorUpdate();
}

void vncDesktopClientView::UpdateLocalInputLock(bool recordOnly)
{
	m_desktop->UpdateLocalInputLock(recordOnly);
}

uint32_t vncDesktopClientView::CursorShapeGeneration()
{
	return m_desktop->Buffer().CursorShapeGeneration();
}

vncCursorSource* vncDesktopClientView::CursorSource()
{
	return m_desktop.get();
}
