// The capture device contexts and bitmap, the display's format forced into one the server handles, and
// its description as the local pixel format.
#include "vncDesktop.h"

#include "VNCLog.h"
#include "VideoDriver.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char InitBitmapSignature[] = "DWORD vncDesktop::InitBitmap()";
constexpr char ThunkSignature[] = "BOOL vncDesktop::ThunkBitmapInfo()";
constexpr char PixFormatSignature[] = "DWORD vncDesktop::SetPixFormat()";
constexpr char PaletteSignature[] = "BOOL vncDesktop::SetPalette()";
constexpr char BlitsSignature[] = "DWORD vncDesktop::EnableOptimisedBlits()";

constexpr int PaletteSize = 256;

constexpr char NoBitBltText[] =
	"vncDesktop : root device doesn't support BitBlt\nUltraVNC Server cannot be used with this graphics device driver";
constexpr char NoGetDIBitsText[] = "vncDesktop : memory device doesn't support GetDIBits\nUltraVNC Server cannot be "
								   "used with this graphics device driver";
constexpr char PlanarText[] =
	"vncDesktop : current display is PLANAR, not CHUNKY!\nUltraVNC Server cannot be used with this graphics device driver";

int trailingZeros(uint32_t mask)
{
	int count = 0;
	while (count < 32 && (mask & (1u << count)) == 0) {
		++count;
	}
	return count;
}

} // namespace

void vncDesktop::releaseRootDC(const char* signature)
{
	if (m_rootDC == nullptr) {
		return;
	}
	// freed the way it was obtained: a display device's DC was created, the screen's was borrowed
	const BOOL released = m_rootDCCreated ? DeleteDC(m_rootDC) : ReleaseDC(nullptr, m_rootDC);
	if (!released) {
		vnclog.Print(5, "%s: failed to DeleteDC hrootdc\n", signature);
	}
	m_rootDC = nullptr;
	m_rootDCCreated = false;
}

DWORD vncDesktop::InitBitmap()
{
	m_allMonitorsShown = 0;
	if (m_engine != nullptr && !EngineRunning()) {
		m_driverSwitchWanted = 1;
		m_hookSwitchWanted = 1;
	}
	if (EngineRunning()) {
		DISPLAY_DEVICEA device {};
		device.cb = sizeof(device);
		for (DWORD number = 0; EnumDisplayDevicesA(nullptr, number, &device, 0); ++number) {
			if (strcmp(device.DeviceString, VideoDriver::DeviceString) == 0) {
				releaseRootDC(InitBitmapSignature);
				m_rootDC = CreateDCA("DISPLAY", device.DeviceName, nullptr, nullptr);
				m_rootDCCreated = m_rootDC != nullptr;
				break;
			}
			device = {};
			device.cb = sizeof(device);
		}
		SetLastError(ERROR_SUCCESS);
	}
	if (m_rootDC == nullptr) {
		vnclog.Print(5, "%s: No driver used \n", InitBitmapSignature);
		m_rootDC = GetDC(nullptr);
		if (m_rootDC == nullptr) {
			vnclog.Print(5, "%s: Failed m_rootdc \n", InitBitmapSignature);
			return ResultNoDeviceContext;
		}
	}

	EnumerateMonitors();
	m_multiMonitorWanted = m_buffer.IsMultiMonitor() ? 1 : 0;
	if (m_multiMonitorWanted && m_monitorCount >= 2) {
		m_allMonitorsShown = 1;
		m_currentMonitor = AllMonitors;
		m_requestedMonitor = AllMonitors;
	}
	const vncMonitor& all = m_monitors[AllMonitors];
	if (EngineRunning()) {
		SetBitmapRect(all.x, all.y, all.width, all.height);
	} else if (m_allMonitorsShown) {
		SetBitmapRect(0, 0, all.width, all.height);
	} else {
		SetBitmapRect(0, 0, m_monitors[0].width, m_monitors[0].height);
	}
	vnclog.Print(9, "%s: bitmap dimensions are %d x %d\n", InitBitmapSignature, m_bitmapRect[2], m_bitmapRect[3]);

	if (m_memDC != nullptr) {
		DeleteDC(m_memDC);
	}
	m_memDC = CreateCompatibleDC(m_rootDC);
	if (m_memDC == nullptr) {
		vnclog.Print(5, "%s: failed to create compatibleDC(%lu)\n", InitBitmapSignature, GetLastError());
		return ResultNoDeviceContext;
	}
	if ((GetDeviceCaps(m_rootDC, RASTERCAPS) & RC_BITBLT) == 0) {
		reportFailure(NoBitBltText);
		return ResultNoBitBlt;
	}
	if ((GetDeviceCaps(m_memDC, RASTERCAPS) & RC_DI_BITMAP) == 0) {
		reportFailure(NoGetDIBitsText);
		return ResultNoGetDIBits;
	}
	HBITMAP probe = CreateCompatibleBitmap(m_rootDC, 1, 1);
	if (probe == nullptr) {
		vnclog.Print(5, "%s: failed to create memory bitmap(%lu)\n", InitBitmapSignature, GetLastError());
		return ResultNoProbeBitmap;
	}
	if (m_memBitmap != nullptr) {
		DeleteObject(m_memBitmap);
	}
	m_memBitmap = probe;
	m_dibBits = nullptr;
	vnclog.Print(9, "%s: created memory bitmap\n", InitBitmapSignature);

	m_bitmapInfo = DisplayFormat();
	m_bitmapInfo.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
	if (GetDIBits(m_memDC, m_memBitmap, 0, 1, nullptr, &m_bitmapInfo.info, DIB_RGB_COLORS) == 0) {
		vnclog.Print(5, "%s: unable to get display format\n", InitBitmapSignature);
		return ResultNoDisplayFormat;
	}
	// the first call fills the header, the second the colour table or the bit-field masks
	if (GetDIBits(m_memDC, m_memBitmap, 0, 1, nullptr, &m_bitmapInfo.info, DIB_RGB_COLORS) == 0) {
		vnclog.Print(5, "%s: unable to get display colour info\n", InitBitmapSignature);
		return ResultNoDisplayFormat;
	}
	vnclog.Print(9, "%s: got bitmap format\n", InitBitmapSignature);

	auto& header = m_bitmapInfo.info.bmiHeader;
	header.biWidth = m_bitmapRect[2];
	header.biHeight = -std::abs(m_bitmapRect[3]);
	header.biSizeImage =
		DWORD(std::abs(int64_t(header.biWidth) * std::abs(header.biHeight) * header.biBitCount / 8));
	m_bitmapInfo.trueColour = (GetDeviceCaps(m_memDC, RASTERCAPS) & RC_PALETTE) ? 0 : 1;
	InvalidateRect(nullptr, nullptr, TRUE);
	return ResultOk;
}

BOOL vncDesktop::ThunkBitmapInfo()
{
	m_formatMunged = m_bitmapInfo.trueColour ? 0 : 1;
	auto& header = m_bitmapInfo.info.bmiHeader;
	switch (header.biBitCount) {
	case 1:
	case 4:
		vnclog.Print(9, "%s: DBG:used/bits/planes/comp/size = %d/%d/%d/%d/%d\n", ThunkSignature, int(header.biClrUsed),
			int(header.biBitCount), int(header.biPlanes), int(header.biCompression), int(header.biSizeImage));
		header.biPlanes = 1;
		header.biBitCount = 8;
		header.biCompression = BI_RGB;
		header.biClrUsed = 0;
		header.biClrImportant = 0;
		header.biSizeImage = DWORD(std::abs(int64_t(header.biWidth) * header.biHeight));
		m_bitmapInfo.trueColour = 0;
		m_formatMunged = 1;
		break;
	case 24:
		header.biPlanes = 1;
		header.biBitCount = 32;
		header.biCompression = BI_RGB;
		header.biSizeImage = DWORD(std::abs(int64_t(header.biWidth) * header.biHeight * 4));
		m_formatMunged = 1;
		break;
	default:
		break;
	}
	return TRUE;
}

DWORD vncDesktop::EnableOptimisedBlits()
{
	vnclog.Print(9, "%s: attempting to enable DIBsection blits\n", BlitsSignature);
	void* bits = nullptr;
	HBITMAP bitmap = CreateDIBSection(m_memDC, &m_bitmapInfo.info, DIB_RGB_COLORS, &bits, nullptr, 0);
	if (bitmap != nullptr) {
		m_dibBits = static_cast<uint8_t*>(bits);
		vnclog.Print(9, "%s: enabled fast DIBsection blits OK\n", BlitsSignature);
	} else {
		vnclog.Print(9, "%s: failed to build DIB section - reverting to slow blits\n", BlitsSignature);
		m_dibBits = nullptr;
		bitmap = CreateCompatibleBitmap(m_rootDC, m_bitmapRect[2], m_bitmapRect[3]);
		if (bitmap == nullptr) {
			vnclog.Print(5, "%s: failed to create memory bitmap(%lu)\n", BlitsSignature, GetLastError());
			return ResultNoCaptureBitmap;
		}
		vnclog.Print(9, "%s: enabled slow blits OK\n", BlitsSignature);
	}
	if (m_memBitmap != nullptr) {
		DeleteObject(m_memBitmap);
	}
	m_memBitmap = bitmap;
	return ResultOk;
}

DWORD vncDesktop::SetPixFormat()
{
	if (m_dibBits == nullptr) {
		vnclog.Print(9, "%s: DBG:display context has %d planes!\n", PixFormatSignature, GetDeviceCaps(m_rootDC, PLANES));
		vnclog.Print(9, "%s: DBG:memory context has %d planes!\n", PixFormatSignature, GetDeviceCaps(m_memDC, PLANES));
		if (GetDeviceCaps(m_memDC, PLANES) != 1) {
			reportFailure(PlanarText);
			return ResultPlanarDisplay;
		}
	}
	auto& format = m_screenInfo.format;
	format = rfbPixelFormat {};
	format.bigEndian = 0;
	format.trueColour = m_bitmapInfo.trueColour ? 1 : 0;
	format.bitsPerPixel = uint8_t(m_bitmapInfo.info.bmiHeader.biBitCount);
	format.depth = format.bitsPerPixel == 32 ? 24 : format.bitsPerPixel;
	m_screenInfo.framebufferWidth = uint16_t(m_bitmapRect[2] - std::max(m_bitmapRect[0], 0));
	m_screenInfo.framebufferHeight = uint16_t(m_bitmapRect[3] - std::max(m_bitmapRect[1], 0));
	// GDI pads every DIB row to a whole 32-bit word
	m_bytesPerRow = rfb::framebufferRowBytes(m_screenInfo.framebufferWidth, format.bitsPerPixel);
	return ResultOk;
}

BOOL vncDesktop::SetPixShifts()
{
	auto& format = m_screenInfo.format;
	uint32_t red;
	uint32_t green;
	uint32_t blue;
	switch (format.bitsPerPixel) {
	case 16:
		red = 0x7C00;
		green = 0x03E0;
		blue = 0x001F;
		break;
	case 32:
		red = 0xFF0000;
		green = 0x00FF00;
		blue = 0x0000FF;
		break;
	default:
		if (!m_bitmapInfo.trueColour) {
			return TRUE;
		}
		vnclog.Print(5, "unsupported truecolour pixel format for setpixshifts\n");
		return FALSE;
	}
	const DWORD compression = m_bitmapInfo.info.bmiHeader.biCompression;
	if (compression == BI_BITFIELDS) {
		const auto* masks = reinterpret_cast<const uint32_t*>(m_bitmapInfo.info.bmiColors);
		red = masks[0];
		green = masks[1];
		blue = masks[2];
	} else if (compression != BI_RGB) {
		// no masks to take the shifts from
		vnclog.Print(5, "unsupported truecolour pixel format for setpixshifts: compression %lu\n", compression);
		return FALSE;
	}
	if (red == 0 || green == 0 || blue == 0) {
		vnclog.Print(5, "unsupported truecolour pixel format for setpixshifts: masks %08X %08X %08X\n", red, green,
			blue);
		return FALSE;
	}
	format.redShift = uint8_t(trailingZeros(red));
	format.greenShift = uint8_t(trailingZeros(green));
	format.blueShift = uint8_t(trailingZeros(blue));
	format.redMax = uint16_t(red >> format.redShift);
	format.greenMax = uint16_t(green >> format.greenShift);
	format.blueMax = uint16_t(blue >> format.blueShift);
	return TRUE;
}

BOOL vncDesktop::SetPalette()
{
	if (m_engine != nullptr) {
		if (EngineRunning()) {
			return TRUE;
		}
		m_driverSwitchWanted = 1;
		m_hookSwitchWanted = 1;
	}
	if (m_bitmapInfo.trueColour) {
		vnclog.Print(5, "%s: no palette data for truecolour display\n", PaletteSignature);
		return TRUE;
	}
	if (m_dibBits != nullptr) {
		PALETTEENTRY entries[PaletteSize] {};
		const UINT count = GetSystemPaletteEntries(m_rootDC, 0, PaletteSize, entries);
		vnclog.Print(5, "%s: framebuffer has %u palette entries", PaletteSignature, count);
		RGBQUAD colours[PaletteSize];
		for (UINT i = 0; i < PaletteSize; ++i) {
			if (i < count) {
				colours[i] = { entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0 };
			} else {
				// the eight corners of the colour cube, over and over
				colours[i] = { BYTE((i & 4) ? 255 : 0), BYTE((i & 2) ? 255 : 0), BYTE((i & 1) ? 255 : 0), 0 };
			}
		}
		HDC temporary = CreateCompatibleDC(m_rootDC);
		if (temporary == nullptr) {
			vnclog.Print(5, "%s: unable to create temporary DC", PaletteSignature);
			return FALSE;
		}
		HGDIOBJ previous = SelectObject(temporary, m_memBitmap);
		if (previous == nullptr) {
			vnclog.Print(5, "%s: unable to select DIB section into temporary DC", PaletteSignature);
			DeleteDC(temporary);
			return FALSE;
		}
		if (SetDIBColorTable(temporary, 0, PaletteSize, colours) == 0) {
			vnclog.Print(5, "%s: unable to set DIB section palette", PaletteSignature);
		}
		if (SelectObject(temporary, previous) == nullptr) {
			vnclog.Print(5, "%s: unable to restore temporary DC bitmap", PaletteSignature);
			DeleteObject(previous);
			DeleteDC(temporary);
			return FALSE;
		}
		// the stock bitmap of a fresh DC, whose deletion GDI ignores
		DeleteObject(previous);
		DeleteDC(temporary);
		return TRUE;
	}

	const size_t size = sizeof(LOGPALETTE) + (PaletteSize - 1) * sizeof(PALETTEENTRY);
	auto* logical = static_cast<LOGPALETTE*>(std::calloc(1, size));
	if (logical == nullptr) {
		return FALSE;
	}
	logical->palVersion = 0x300;
	logical->palNumEntries = PaletteSize;
	if (GetSystemPaletteEntries(m_rootDC, 0, PaletteSize, logical->palPalEntry) == 0) {
		vnclog.Print(5, "%s: unable to get system palette entries\n", PaletteSignature);
		std::free(logical);
		return FALSE;
	}
	HPALETTE palette = CreatePalette(logical);
	if (palette == nullptr) {
		vnclog.Print(5, "%s: unable to create HPALETTE\n", PaletteSignature);
		std::free(logical);
		return FALSE;
	}
	HPALETTE previous = SelectPalette(m_memDC, palette, FALSE);
	if (previous == nullptr) {
		vnclog.Print(5, "%s: unable to select() HPALETTE\n", PaletteSignature);
		std::free(logical);
		DeleteObject(palette);
		return FALSE;
	}
	if (RealizePalette(m_memDC) == GDI_ERROR) {
		vnclog.Print(8, "%s: warning - failed to RealizePalette\n", PaletteSignature);
	}
	std::free(logical);
	DeleteObject(previous);
	vnclog.Print(9, "%s: initialised palette OK\n", PaletteSignature);
	return TRUE;
}

void vncDesktop::SetBitmapRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
	const vncMonitor& all = m_monitors[AllMonitors];
	if (width == 0) {
		width = all.width;
	}
	if (height == 0) {
		height = all.height;
	}
	m_captureOrigin = m_allMonitorsShown ? rfb::Point(all.x, all.y) : rfb::Point(m_monitors[0].x, m_monitors[0].y);
	m_bitmapRect[0] = x;
	m_bitmapRect[1] = y;
	m_bitmapRect[2] = width;
	m_bitmapRect[3] = height;
	m_monitorOffset = rfb::Point(x, y);
	m_screenRect = rfb::Rect(0, 0, width, height);
	if (m_engine != nullptr && m_currentMonitor != AllMonitors && m_currentMonitor >= 0 &&
		m_currentMonitor < MonitorTableSize) {
		const vncMonitor& m = m_monitors[m_currentMonitor];
		m_captureOrigin = rfb::Point(m.x, m.y);
		m_monitorOffset = rfb::Point(m.x - all.x, m.y - all.y);
		m_screenRect = rfb::Rect(m_monitorOffset.x, m_monitorOffset.y, m_monitorOffset.x + m.width,
			m_monitorOffset.y + m.height);
	}
}
