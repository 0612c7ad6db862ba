// Screen copies into the capture bitmap and from it into a buffer, the local cursor drawn into the
// capture, and the cursor rendered alone for the viewers' cursor shapes.
#include "vncDesktop.h"

#include "OsVersionInfo.h"
#include "ServerSettings.h"

#include <algorithm>
#include <cstring>
#include <memory>

void vncDesktop::SelectBlitMode()
{
	m_blitRop = (OsVersionInfo::CaptureAlphaBlending() || serverSettings().autocapt == 2) ? BlitCopyWithLayers : BlitCopy;
}

void vncDesktop::CaptureScreen(const rfb::Rect& rect, uint8_t* destination, uint32_t, uint32_t blit)
{
	if (blit != 0) {
		if (m_engine == nullptr) {
			// a fresh screen DC each time: one kept for long may be left behind by a desktop switch
			HDC screen = GetDC(nullptr);
			if (screen != nullptr) {
				if (m_rootDC != nullptr) {
					ReleaseDC(nullptr, m_rootDC);
				}
				m_rootDC = screen;
			}
		}
		HGDIOBJ previous = SelectObject(m_memDC, m_memBitmap);
		if (previous == nullptr) {
			return;
		}
		const rfb::Point source = m_allMonitorsShown
									  ? m_captureOrigin
									  : rfb::Point(m_monitors[m_currentMonitor].x, m_monitors[m_currentMonitor].y);
		const BOOL copied = BitBlt(m_memDC, rect.left, rect.top, rect.width(), rect.height(), m_rootDC,
			rect.left + source.x, rect.top + source.y, m_blitRop);
		SelectObject(m_memDC, previous);
		if (!copied) {
			return;
		}
	}
	CopyToBuffer(rect, destination);
}

void vncDesktop::CopyToBuffer(const rfb::Rect& rect, uint8_t* destination)
{
	GdiFlush();
	if (destination == m_dibBits) {
		return;
	}
	// within the framebuffer only: a rectangle beyond it would read and write past both buffers
	const rfb::Rect area(std::max(rect.left, 0), std::max(rect.top, 0),
		std::min(rect.right, int32_t(m_screenInfo.framebufferWidth)),
		std::min(rect.bottom, int32_t(m_screenInfo.framebufferHeight)));
	if (area.is_empty() || destination == nullptr) {
		return;
	}
	m_bitmapInfo.info.bmiHeader.biSizeImage = m_bytesPerRow * DWORD(area.height());
	if (m_dibBits == nullptr) {
		GetDIBits(m_memDC, m_memBitmap, UINT(m_screenInfo.framebufferHeight - area.bottom), UINT(area.height()),
			destination + size_t(m_bytesPerRow) * area.top, &m_bitmapInfo.info, DIB_RGB_COLORS);
		return;
	}
	const size_t bytes = m_screenInfo.format.bitsPerPixel / 8u;
	for (int32_t y = area.top; y < area.bottom; ++y) {
		const size_t at = size_t(y) * m_bytesPerRow + size_t(area.left) * bytes;
		std::memcpy(destination + at, m_dibBits + at, size_t(area.width()) * bytes);
	}
}

void vncDesktop::CaptureMouse(uint8_t* destination, uint32_t)
{
	POINT position;
	if (m_currentCursor == nullptr || !GetCursorPos(&position)) {
		return;
	}
	RECT captured = { m_screenRect.left + m_captureOrigin.x, m_screenRect.top + m_captureOrigin.y,
		m_screenRect.right + m_captureOrigin.x, m_screenRect.bottom + m_captureOrigin.y };
	if (!PtInRect(&captured, position)) {
		return;
	}
	const int32_t left = m_bitmapRect[0];
	const int32_t top = m_bitmapRect[1];
	const int32_t right = m_bitmapRect[2];
	const int32_t bottom = m_bitmapRect[3];
	auto strictlyInside = [&](int32_t x, int32_t y) { return left < x && x < right && top < y && y < bottom; };

	ICONINFO icon;
	if (GetIconInfo(m_currentCursor, &icon)) {
		auto deleteBitmaps = [&icon]() {
			if (icon.hbmMask != nullptr) {
				DeleteObject(icon.hbmMask);
			}
			if (icon.hbmColor != nullptr) {
				DeleteObject(icon.hbmColor);
			}
		};
		const int32_t x = position.x - int32_t(icon.xHotspot) - m_captureOrigin.x;
		const int32_t y = position.y - int32_t(icon.yHotspot) - m_captureOrigin.y;
		if (strictlyInside(x, y)) {
			m_cursorRect = rfb::Rect(std::max(x, left), std::max(y, top),
				std::min(x + GetSystemMetrics(SM_CXCURSOR), right), std::min(y + GetSystemMetrics(SM_CYCURSOR), bottom));
			HGDIOBJ previous = SelectObject(m_memDC, m_memBitmap);
			if (previous == nullptr) {
				deleteBitmaps();
				return;
			}
			DrawIconEx(m_memDC, x, y, m_currentCursor, 0, 0, 0, nullptr, DI_NORMAL);
			SelectObject(m_memDC, previous);
			deleteBitmaps();
		} else {
			if (!strictlyInside(m_cursorRect.left, m_cursorRect.top) ||
				!strictlyInside(m_cursorRect.right, m_cursorRect.bottom)) {
				m_cursorRect = rfb::Rect(0, 0, 16, 16);
			}
			deleteBitmaps();
			return;
		}
	}
	if (!m_cursorRect.is_empty()) {
		CopyToBuffer(m_cursorRect, destination);
	}
}

bool vncDesktop::GetRichCursorData(uint8_t* pixels, void* cursor, int width, int height, bool maskPass)
{
	omni_mutex_lock locker(m_updateLock);
	if (pixels == nullptr || width <= 0 || height <= 0) {
		return false;
	}
	HBITMAP bitmap = CreateCompatibleBitmap(m_rootDC, width, height);
	if (bitmap == nullptr) {
		return false;
	}
	HGDIOBJ previous = SelectObject(m_memDC, bitmap);
	if (previous == nullptr) {
		DeleteObject(bitmap);
		return false;
	}
	RECT all = { 0, 0, width, height };
	if (maskPass) {
		HBRUSH key = CreateSolidBrush(CursorKeyColour);
		FillRect(m_memDC, &all, key);
		DeleteObject(key);
	} else {
		FillRect(m_memDC, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
	}
	DrawIconEx(m_memDC, 0, 0, static_cast<HCURSOR>(cursor), width, height, 0, nullptr, DI_NORMAL);
	SelectObject(m_memDC, previous);

	// the header and the colour table (masks or palette), as the display describes them
	auto copy = std::make_unique<DisplayFormat>(m_bitmapInfo);
	copy->info.bmiHeader.biWidth = width;
	copy->info.bmiHeader.biHeight = -height;
	const size_t rowLength = rfb::framebufferRowBytes(uint32_t(width), copy->info.bmiHeader.biBitCount);
	std::memset(pixels, 0, rowLength * size_t(height));
	const int lines = GetDIBits(m_memDC, bitmap, 0, UINT(height), pixels, &copy->info, DIB_RGB_COLORS);
	DeleteObject(bitmap);
	return lines > 0;
}
