// Polling change detection: the sample grids over the screen, the desktop's icons, and the foreground
// window's moves reported as copies.
#include "OsVersionInfo.h"
#include "vncDesktop.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int MaxIcons = 200;
// the square marked around a changed point of the icon view that is not on an icon
constexpr int IconViewSquare = 32;

rfb::Rect intersect(const rfb::Rect& a, const rfb::Rect& b)
{
	rfb::Rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
	return r.is_empty() ? rfb::Rect() : r;
}

rfb::Rect offsetBy(const RECT& r, const rfb::Point& origin)
{
	return rfb::Rect(r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y);
}

} // namespace

void vncDesktop::freeGrids()
{
	m_pollGrid.Clear();
	m_gridsBuilt = false;
}

void vncDesktop::scanDesktopIcons()
{
	m_iconRegion.clear();
	m_shellDesktopWindow = GetDesktopWindow();
	m_folderView = nullptr;
	HWND program = FindWindowA("Progman", "Program Manager");
	HWND view = program != nullptr ? FindWindowExA(program, nullptr, "SHELLDLL_DefView", "") : nullptr;
	HWND list = view != nullptr ? FindWindowExA(view, nullptr, "SysListView32", "FolderView") : nullptr;
	if (list == nullptr) {
		return;
	}
	m_folderView = list;
	m_iconCount = std::min(int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)), MaxIcons);
	DWORD processId = 0;
	GetWindowThreadProcessId(list, &processId);
	for (int index = 0; index < m_iconCount; ++index) {
		// the list view answers with a rectangle in its own process's memory
		HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
		if (process == nullptr) {
			continue;
		}
		void* remote = VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
		if (remote != nullptr) {
			RECT rect {};
			SendMessageA(list, LVM_GETITEMRECT, WPARAM(index), LPARAM(remote));
			SIZE_T read = 0;
			if (ReadProcessMemory(process, remote, &rect, sizeof(rect), &read) && read == sizeof(rect)) {
				const rfb::Rect icon = intersect(rfb::Rect(rect.left, rect.top, rect.right, rect.bottom), m_screenRect);
				if (!icon.is_empty()) {
					m_iconRegion.assign_union(rfb::Region2D(icon));
				}
			}
			VirtualFreeEx(process, remote, 0, MEM_RELEASE);
		}
		CloseHandle(process);
	}
}

bool vncDesktop::DetectChangesByGrid(rfb::Region2D& region, const rfb::Rect& rect, int, bool newScan)
{
	if (m_dibBits == nullptr) {
		return false;
	}
	if (newScan || m_pollGrid.Offset() == 0) {
		m_knownWindows.clear();
	}
	if (!m_gridsBuilt) {
		m_gridsBuilt = true;
		scanDesktopIcons();
	}

	const bool direct = m_samplerDirect;
	const uint32_t bytesPerPixel = m_screenInfo.format.bitsPerPixel / 8u;
	const uint32_t rowLength = m_bytesPerRow;
	const rfb::Point origin = m_captureOrigin;
	HGDIOBJ previous = nullptr;
	bool grabbed = false;
	if (direct && m_memDC != nullptr && m_memBitmap != nullptr) {
		previous = SelectObject(m_memDC, m_memBitmap);
		if (previous != nullptr) {
			grabbed = true;
			const DWORD rop = OsVersionInfo::CaptureAlphaBlending() ? BlitCopyWithLayers : BlitCopy;
			BitBlt(m_memDC, 0, 0, rect.width(), rect.height(), m_rootDC, rect.left + origin.x, rect.top + origin.y, rop);
		}
	}
	const uint8_t* pixels = m_dibBits;
	HDC screen = m_rootDC;
	const vncPollGrid::Pass pass = m_pollGrid.Scan(rect, [&](int x, int y) -> uint32_t {
		if (direct) {
			uint32_t value = 0;
			std::memcpy(&value, pixels + size_t(y) * rowLength + size_t(x) * bytesPerPixel, bytesPerPixel);
			return value;
		}
		return GetPixel(screen, x, y);
	});
	if (grabbed) {
		SelectObject(m_memDC, previous);
	}

	bool changed = false;
	if (pass.firstPass) {
		region.assign_union(rfb::Region2D(rect));
	}
	for (const rfb::Point& point : pass.changed) {
		changed = true;
		if (region.contains(point.x, point.y)) {
			continue;
		}
		HWND window = WindowFromPoint(POINT { point.x + origin.x, point.y + origin.y });
		if (window != nullptr && window == m_folderView) {
			if (m_iconRegion.contains(point.x, point.y)) {
				region.assign_union(m_iconRegion);
			} else {
				const rfb::Rect square = intersect(rfb::Rect(point.x - IconViewSquare - origin.x, point.y - IconViewSquare - origin.y,
					point.x + IconViewSquare - origin.x, point.y + IconViewSquare - origin.y), m_screenRect);
				if (!square.is_empty()) {
					region.assign_union(rfb::Region2D(square));
				}
			}
			continue;
		}
		if (window == m_shellDesktopWindow || m_knownWindows.count(window) != 0) {
			continue;
		}
		RECT windowRect;
		if (!GetWindowRect(window, &windowRect)) {
			continue;
		}
		const rfb::Rect clipped = intersect(offsetBy(windowRect, origin), m_screenRect);
		if (!clipped.is_empty()) {
			region.assign_union(rfb::Region2D(clipped));
			m_knownWindows.insert(window);
		}
	}
	const uint32_t sleep = m_pollGrid.Backoff(changed);
	if (sleep > 0) {
		Sleep(sleep);
	}
	return direct;
}

bool vncDesktop::CheckForegroundWindowMove(rfb::UpdateTracker& tracker)
{
	HWND window = GetForegroundWindow();
	RECT windowRect;
	if (window != m_foregroundWindow) {
		m_foregroundWindow = window;
		m_foregroundRect = window != nullptr && IsWindowVisible(window) && GetWindowRect(window, &windowRect)
			? offsetBy(windowRect, m_captureOrigin)
			: rfb::Rect();
		return false;
	}
	if (window == nullptr || !IsWindowVisible(window) || !GetWindowRect(window, &windowRect)) {
		m_foregroundRect = rfb::Rect();
		return false;
	}
	const rfb::Rect now = offsetBy(windowRect, m_captureOrigin);
	if (now.left < 0 || now.top < 0 || now.right < 0 || now.bottom < 0 ||
		std::max(now.left, now.right) > m_screenRect.right || std::max(now.top, now.bottom) > m_screenRect.bottom) {
		return false;
	}
	const rfb::Rect before = m_foregroundRect;
	m_foregroundRect = now;
	if (now.is_empty() || before.is_empty() || (now.left == before.left && now.top == before.top)) {
		return false;
	}
	const rfb::Point delta(now.left - before.left, now.top - before.top);
	const rfb::Rect bitmap(m_bitmapRect[0], m_bitmapRect[1], m_bitmapRect[2], m_bitmapRect[3]);
	const rfb::Rect clipped = intersect(now, bitmap);
	if (clipped.is_empty()) {
		return false;
	}
	const rfb::Rect source = intersect(
		rfb::Rect(clipped.left - delta.x, clipped.top - delta.y, clipped.right - delta.x, clipped.bottom - delta.y), bitmap);
	if (source.left < 0 || source.top < 0 || source.right < 0 || source.bottom < 0 || source.left > m_screenRect.right ||
		source.right > m_screenRect.right || source.top > m_screenRect.bottom || source.bottom > m_screenRect.bottom) {
		return false;
	}
	m_buffer.ClearCacheRect(source);
	const rfb::Rect destination(source.left + delta.x, source.top + delta.y, source.right + delta.x, source.bottom + delta.y);
	m_buffer.ClearCacheRect(destination);
	if (destination.is_empty()) {
		return false;
	}
	tracker.add_copied(rfb::Region2D(destination), delta);
	return true;
}
