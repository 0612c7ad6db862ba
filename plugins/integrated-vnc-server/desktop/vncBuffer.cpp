#include "vncBuffer.h"

#include "VNCLog.h"
#include "vncBufferDesktop.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr char CheckBufferSignature[] = "BOOL vncBuffer::CheckBuffer()";
constexpr char BufferSignature[] = "vncBuffer";

// tile edges of the comparison by the width of the compared rectangle
constexpr int SmallTile = 8;
constexpr int MediumTile = 16;
constexpr int LargeTile = 32;

std::unique_ptr<uint8_t[]> allocateZeroed(uint32_t size)
{
	std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size == 0 ? 1 : size]());
	return buffer;
}

uint32_t loadPixel(const uint8_t* p, uint32_t bytes)
{
	switch (bytes) {
	case 4:
		return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
	case 2:
		return uint32_t(p[0]) | uint32_t(p[1]) << 8;
	default:
		return p[0];
	}
}

void storePixel(uint8_t* p, uint32_t bytes, uint32_t value)
{
	for (uint32_t i = 0; i < bytes; ++i) {
		p[i] = uint8_t(value >> (8 * i));
	}
}

// left and top down to the scale grid, right and bottom up to it
void alignToScale(rfb::Rect& rect, int32_t s)
{
	auto down = [s](int32_t v) { return v - ((v % s) + s) % s; };
	auto up = [s, &down](int32_t v) { return down(v + s - 1); };
	rect.left = down(rect.left);
	rect.top = down(rect.top);
	rect.right = up(rect.right);
	rect.bottom = up(rect.bottom);
}

} // namespace

vncBuffer::vncBuffer() = default;

vncBuffer::~vncBuffer() = default;

bool vncBuffer::SetDesktop(vncBufferDesktop* desktop)
{
	m_desktop = desktop;
	return CheckBuffer();
}

void vncBuffer::GetDisplayInfo(vncScreenInfo& info)
{
	if (m_desktop != nullptr) {
		m_desktop->GetDisplayInfo(info);
	} else {
		info = m_screenInfo;
	}
}

bool vncBuffer::CheckBuffer()
{
	if (m_desktop == nullptr) {
		vnclog.Print(4, "%s: no desktop attached\n", CheckBufferSignature);
		return false;
	}
	m_desktop->GetDisplayInfo(m_screenInfo);
	m_bytesPerRow = rfb::framebufferRowBytes(m_screenInfo.framebufferWidth, m_screenInfo.format.bitsPerPixel);
	const uint32_t size = m_desktop->ScreenBufferSize();
	if (uint64_t(m_bytesPerRow) * m_screenInfo.framebufferHeight > size) {
		vnclog.Print(4, "%s: a framebuffer of %u bytes cannot hold %u rows of %u bytes\n", CheckBufferSignature,
			size, unsigned(m_screenInfo.framebufferHeight), m_bytesPerRow);
		return false;
	}
	if (m_backBufferSize == size && m_ownsMainBuffer) {
		return true;
	}

	std::lock_guard<std::recursive_mutex> locker(m_lock);
	vnclog.Print(9, "%s: request local buffer[%u]\n", CheckBufferSignature, size);
	m_ownedMainBuffer.reset();
	m_cacheBuffer.reset();
	m_mainBuffer = m_desktop->DibBits();
	if (m_mainBuffer != nullptr) {
		m_ownsMainBuffer = 0;
		vnclog.Print(9, "%s: fast blits detected - using DIBsection buffer\n", CheckBufferSignature);
	} else {
		m_ownedMainBuffer = allocateZeroed(size);
		m_mainBuffer = m_ownedMainBuffer.get();
		m_ownsMainBuffer = m_mainBuffer != nullptr ? 1 : 0;
	}
	if (m_backBufferSize != size || m_backBuffer == nullptr) {
		m_backBuffer = allocateZeroed(size);
		m_backBufferSize = m_backBuffer != nullptr ? size : 0;
	}
	if (m_cacheEnabled) {
		m_cacheBuffer = allocateZeroed(size);
		m_cursorUpdatePending = 1;
		fillInvalidationPattern(m_cacheBuffer.get(), 0, 0, m_screenInfo.framebufferWidth,
			m_screenInfo.framebufferHeight);
	}
	if (m_scaledBufferSize != size || m_scaledBuffer == nullptr) {
		m_scaledBuffer = allocateZeroed(size);
		m_scaledBufferSize = m_scaledBuffer != nullptr ? size : 0;
	}
	if (m_mainBuffer == nullptr || m_backBuffer == nullptr || m_scaledBuffer == nullptr ||
		(m_cacheEnabled && m_cacheBuffer == nullptr)) {
		vnclog.Print(4, "%s: failed to allocate framebuffer copies of %u bytes\n", CheckBufferSignature, size);
		return false;
	}
	vnclog.Print(9, "%s: local buffer=%u\n", CheckBufferSignature, m_backBufferSize);
	return true;
}

void vncBuffer::checkMainBuffer()
{
	if (m_desktop != nullptr && m_mainBuffer != m_desktop->DibBits()) {
		CheckBuffer();
	}
}

rfb::Rect vncBuffer::GetScreenRect()
{
	return m_desktop != nullptr ? m_desktop->GetScreenRect() : rfb::Rect();
}

rfb::Rect vncBuffer::GetScaledRect()
{
	rfb::Rect rect = GetScreenRect();
	rect.right = int32_t(uint32_t(rect.right) / m_scale);
	rect.bottom = int32_t(uint32_t(rect.bottom) / m_scale);
	return rect;
}

rfb::Rect vncBuffer::GetCursorRect()
{
	return m_desktop != nullptr ? m_desktop->CursorRect() : rfb::Rect();
}

bool vncBuffer::SetScale(uint32_t divisor)
{
	if (divisor < 1) {
		vnclog.Print(3, "%s: refused scale divisor %u\n", BufferSignature, divisor);
		return false;
	}
	m_scale = divisor;
	CheckBuffer();
	if (m_scaledBuffer != nullptr) {
		std::memset(m_scaledBuffer.get(), 0, m_scaledBufferSize);
	}
	if (m_backBuffer != nullptr) {
		std::memset(m_backBuffer.get(), 0, m_backBufferSize);
	}
	return true;
}

bool vncBuffer::SetCompareStep(int step)
{
	m_compareStep = step;
	return true;
}

void vncBuffer::fillInvalidationPattern(uint8_t* buffer, int left, int top, int right, int bottom)
{
	const uint32_t p = bytesPerPixel();
	if (buffer == nullptr || p == 0) {
		return;
	}
	left = std::max(left, 0);
	top = std::max(top, 0);
	right = std::min(right, int(m_screenInfo.framebufferWidth));
	bottom = std::min(bottom, int(m_screenInfo.framebufferHeight));
	for (int y = top; y < bottom && left < right; ++y) {
		std::memset(buffer + size_t(y) * m_bytesPerRow + size_t(left) * p, (y - top) % 255, size_t(right - left) * p);
	}
}

void vncBuffer::EnableCache(bool enable)
{
	std::lock_guard<std::recursive_mutex> locker(m_lock);
	m_cacheEnabled = enable ? 1 : 0;
	if (!enable) {
		return;
	}
	m_cacheBuffer.reset();
	if (m_backBufferSize == 0) {
		// the first CheckBuffer allocates and fills it
		return;
	}
	m_cacheBuffer = allocateZeroed(m_backBufferSize);
	if (m_cacheBuffer == nullptr) {
		vnclog.Print(4, "%s: failed to allocate a cache of %u bytes\n", BufferSignature, m_backBufferSize);
		m_cacheEnabled = 0;
		return;
	}
	m_cursorUpdatePending = 1;
	ClearCache();
}

void vncBuffer::ResetCache()
{
	m_cursorUpdatePending = 1;
	if (m_cacheEnabled && m_cacheBuffer != nullptr) {
		ClearCache();
	}
}

void vncBuffer::ClearCache()
{
	std::lock_guard<std::recursive_mutex> locker(m_lock);
	fillInvalidationPattern(m_cacheBuffer.get(), 0, 0, m_screenInfo.framebufferWidth, m_screenInfo.framebufferHeight);
}

void vncBuffer::ClearCacheRect(const rfb::Rect& rect)
{
	std::lock_guard<std::recursive_mutex> locker(m_lock);
	if (m_cacheEnabled && m_cacheBuffer != nullptr) {
		fillInvalidationPattern(m_cacheBuffer.get(), rect.left, rect.top, rect.right, rect.bottom);
	}
}

void vncBuffer::ClearBack()
{
	if (m_backBuffer != nullptr) {
		std::memset(m_backBuffer.get(), 1, m_backBufferSize);
	}
}

bool vncBuffer::TakeCursorUpdateFlag()
{
	return m_cursorUpdatePending.exchange(0) != 0;
}

void vncBuffer::ResetBuffers()
{
	if (m_desktop == nullptr) {
		return;
	}
	{
		std::lock_guard<std::recursive_mutex> locker(m_lock);
		m_ownedMainBuffer.reset();
		m_mainBuffer = m_desktop->DibBits();
		if (m_mainBuffer != nullptr) {
			m_ownsMainBuffer = 0;
		} else {
			m_ownedMainBuffer = allocateZeroed(m_backBufferSize);
			m_mainBuffer = m_ownedMainBuffer.get();
			m_ownsMainBuffer = m_mainBuffer != nullptr ? 1 : 0;
		}
		if (m_backBuffer != nullptr && m_mainBuffer != nullptr) {
			if (m_engineMode) {
				std::memcpy(m_backBuffer.get(), m_mainBuffer, m_backBufferSize);
			} else {
				std::memset(m_backBuffer.get(), 1, m_backBufferSize);
			}
		}
	}
	m_desktop->RedrawAllWindows();
	m_desktop->RequestFullScreenUpdate();
}

bool vncBuffer::clipToScaledImage(rfb::Rect& rect) const
{
	const int32_t w = int32_t(m_screenInfo.framebufferWidth / m_scale);
	const int32_t h = int32_t(m_screenInfo.framebufferHeight / m_scale);
	rect.left = std::max(rect.left, 0);
	rect.top = std::max(rect.top, 0);
	rect.right = std::min(rect.right, w);
	rect.bottom = std::min(rect.bottom, h);
	return !rect.is_empty();
}

int vncBuffer::compareTile(const uint8_t* source, int left, int top, int right, int bottom, bool advanceAfterLast)
{
	const uint32_t p = bytesPerPixel();
	const size_t n = size_t(right - left) * p;
	const int step = std::max(m_compareStep, 1);
	if (m_comparePhase >= step || m_comparePhase < 0) {
		m_comparePhase = 0;
	}
	const size_t chunk = n / size_t(step);
	for (int y = top; y < bottom; ++y) {
		// a row narrower than the steps is compared whole, and the last chunk runs to the row's end: else
		// a one-pixel caret, or the bytes the rounded-down chunks leave over, could never be seen
		const size_t offset = chunk == 0 ? 0 : size_t(m_comparePhase) * chunk;
		const size_t length = chunk == 0 ? n : (m_comparePhase == step - 1 ? n - offset : chunk);
		const size_t at = size_t(y) * m_bytesPerRow + size_t(left) * p + offset;
		if (std::memcmp(source + at, m_backBuffer.get() + at, length) != 0) {
			return y;
		}
		if (y != bottom - 1 || advanceAfterLast) {
			m_comparePhase = (m_comparePhase + 1) % step;
		}
	}
	return -1;
}

void vncBuffer::CheckRegion(rfb::Region2D& changed, rfb::Region2D& cached, const rfb::Region2D& toCheck, bool force)
{
	rfb::RectVector rects;
	if (!toCheck.get_rects(rects, true, true)) {
		return;
	}
	for (const auto& rect : rects) {
		CheckRect(changed, cached, rect, force);
	}
}

void vncBuffer::CheckRect(rfb::Region2D& changed, rfb::Region2D& cached, const rfb::Rect& rect, bool force)
{
	std::lock_guard<std::recursive_mutex> locker(m_lock);
	checkMainBuffer();
	const uint32_t p = bytesPerPixel();
	if (p == 0 || m_mainBuffer == nullptr || m_backBuffer == nullptr || m_scaledBuffer == nullptr) {
		return;
	}
	const uint32_t s = m_scale;
	rfb::Rect area(int32_t(uint32_t(std::max(rect.left, 0)) / s), int32_t(uint32_t(std::max(rect.top, 0)) / s),
		int32_t(uint32_t(std::max(rect.right, 0)) / s), int32_t(uint32_t(std::max(rect.bottom, 0)) / s));
	if (p == 1) {
		area.left &= ~3;
	} else if (p == 2 || p == 3) {
		area.left &= ~1;
	}
	if (!clipToScaledImage(area)) {
		return;
	}
	const uint8_t* source = (s != 1 || m_engineMode || m_greyScale) ? m_scaledBuffer.get() : m_mainBuffer;
	const int w = area.width();
	const int tile = w < MediumTile ? SmallTile : (w < LargeTile ? MediumTile : LargeTile);
	const bool rowExact = w < MediumTile;
	const bool cachedVariant = m_cacheEnabled && !(m_desktop != nullptr && m_desktop->UltraInUse()) &&
							   m_cacheBuffer != nullptr;
	uint8_t* back = m_backBuffer.get();
	uint8_t* cache = m_cacheBuffer.get();

	for (int ty = area.top; ty < area.bottom; ty += tile) {
		const int tb = std::min(ty + tile, int(area.bottom));
		// one tile row at a time into the regions: far fewer region operations than one per tile
		rfb::Region2D rowChanged;
		rfb::Region2D rowCached;
		for (int tx = area.left; tx < area.right; tx += tile) {
			const int tr = std::min(tx + tile, int(area.right));
			const size_t length = size_t(tr - tx) * p;
			int first;
			if (!cachedVariant && force) {
				first = ty;
			} else {
				first = compareTile(source, tx, ty, tr, tb, cachedVariant);
				if (first < 0) {
					continue;
				}
			}
			const int r = rowExact ? first : ty;
			const rfb::Region2D tileRegion(int32_t(tx * s), int32_t(r * s), int32_t(tr * s), int32_t(tb * s));
			if (!cachedVariant) {
				for (int y = r; y < tb; ++y) {
					const size_t at = size_t(y) * m_bytesPerRow + size_t(tx) * p;
					std::memcpy(back + at, source + at, length);
				}
				rowChanged.assign_union(tileRegion);
				continue;
			}
			bool matched = true;
			for (int y = r; y < tb; ++y) {
				const size_t at = size_t(y) * m_bytesPerRow + size_t(tx) * p;
				if (matched) {
					matched = std::memcmp(source + at, cache + at, length) == 0;
				}
				std::memcpy(cache + at, back + at, length);
				std::memcpy(back + at, source + at, length);
			}
			(matched ? rowCached : rowChanged).assign_union(tileRegion);
		}
		if (!rowChanged.is_empty()) {
			changed.assign_union(rowChanged);
		}
		if (!rowCached.is_empty()) {
			cached.assign_union(rowCached);
		}
	}
}

void vncBuffer::GrabRegion(rfb::Region2D& region, bool skipCapture, bool capture)
{
	if (m_desktop == nullptr) {
		return;
	}
	region.assign_intersect(rfb::Region2D(m_desktop->ScreenRect()));
	rfb::RectVector rects;
	if (!region.get_rects(rects, true, true)) {
		return;
	}
	// rectangles that overlap in rows are grabbed as one band: fewer, larger screen copies
	rfb::Rect box;
	for (const auto& rect : rects) {
		if (rect.is_empty()) {
			continue;
		}
		if (box.is_empty()) {
			box = rect;
		} else if (rect.top <= box.bottom) {
			box = rfb::Rect(std::min(box.left, rect.left), std::min(box.top, rect.top), std::max(box.right, rect.right),
				std::max(box.bottom, rect.bottom));
		} else {
			GrabRect(box, skipCapture, capture);
			box = rect;
		}
	}
	if (!box.is_empty()) {
		GrabRect(box, skipCapture, capture);
	}
}

void vncBuffer::GrabRect(const rfb::Rect& rect, bool skipCapture, bool capture)
{
	checkMainBuffer();
	if (m_desktop == nullptr || m_mainBuffer == nullptr) {
		return;
	}
	if (!skipCapture) {
		m_desktop->CaptureScreen(rect, m_mainBuffer, m_backBufferSize, capture ? 1 : 0);
	}
	rfb::Rect copy = rect;
	if (m_greyScale && greyConversion()) {
		GreyScaleRect(copy);
	} else {
		ScaleRect(copy);
	}
}

void vncBuffer::GrabMouse()
{
	checkMainBuffer();
	if (m_desktop == nullptr || m_mainBuffer == nullptr) {
		return;
	}
	m_desktop->CaptureMouse(m_mainBuffer, m_backBufferSize);
	rfb::Rect rect = m_desktop->CursorRect();
	ScaleRect(rect);
}

bool vncBuffer::greyConversion() const
{
	const auto& f = m_screenInfo.format;
	return (f.redMax ^ f.greenMax ^ f.blueMax) == 255;
}

uint32_t vncBuffer::greyLevel(uint32_t red, uint32_t green, uint32_t blue)
{
	static constexpr uint32_t Bounds[] = { 1056, 2080, 3104, 4128, 5152, 6176, 7200 };
	static constexpr uint32_t Levels[] = { 0x101010, 0x303030, 0x505050, 0x707070, 0x909090, 0xB0B0B0, 0xD0D0D0 };
	const uint32_t t = 11 * red + 16 * green + 5 * blue;
	for (size_t i = 0; i < sizeof(Bounds) / sizeof(Bounds[0]); ++i) {
		if (t < Bounds[i]) {
			return Levels[i];
		}
	}
	return 0xF0F0F0;
}

bool vncBuffer::scaledOutput(rfb::Rect& rect, rfb::Rect& out)
{
	checkMainBuffer();
	if (m_mainBuffer == nullptr || m_scaledBuffer == nullptr || bytesPerPixel() == 0) {
		return false;
	}
	const int32_t s = int32_t(m_scale);
	// up to the whole scale square: a rectangle ending inside a square still changes that output pixel
	alignToScale(rect, s);
	out = rfb::Rect(std::max(rect.left, 0) / s, std::max(rect.top, 0) / s, std::max(rect.right, 0) / s,
		std::max(rect.bottom, 0) / s);
	return clipToScaledImage(out);
}

void vncBuffer::ScaleRect(rfb::Rect& rect)
{
	rfb::Rect out;
	if (!scaledOutput(rect, out)) {
		return;
	}
	const uint32_t p = bytesPerPixel();
	const int32_t s = int32_t(m_scale);
	const auto& f = m_screenInfo.format;
	const bool grey = m_greyScale && greyConversion();
	uint8_t* scaled = m_scaledBuffer.get();
	const size_t rowLength = size_t(out.width()) * p;

	if (s == 1 && !m_greyScale) {
		if (m_engineMode) {
			for (int y = out.top; y < out.bottom; ++y) {
				const size_t at = size_t(y) * m_bytesPerRow + size_t(out.left) * p;
				std::memcpy(scaled + at, m_mainBuffer + at, rowLength);
			}
		}
		return;
	}
	if (s > 1 && !f.trueColour && !m_greyScale) {
		// colour-map indices cannot be averaged
		for (int y = out.top; y < out.bottom; ++y) {
			for (int x = out.left; x < out.right; ++x) {
				std::memcpy(scaled + size_t(y) * m_bytesPerRow + size_t(x) * p,
					m_mainBuffer + size_t(y) * s * m_bytesPerRow + size_t(x) * s * p, p);
			}
		}
		return;
	}
	const uint32_t square = uint32_t(s) * uint32_t(s);
	for (int y = out.top; y < out.bottom; ++y) {
		for (int x = out.left; x < out.right; ++x) {
			uint32_t red = 0;
			uint32_t green = 0;
			uint32_t blue = 0;
			for (int dy = 0; dy < s; ++dy) {
				const uint8_t* row = m_mainBuffer + (size_t(y) * s + dy) * m_bytesPerRow + size_t(x) * s * p;
				for (int dx = 0; dx < s; ++dx) {
					const uint32_t pixel = loadPixel(row + size_t(dx) * p, p);
					red += (pixel >> f.redShift) & f.redMax;
					green += (pixel >> f.greenShift) & f.greenMax;
					blue += (pixel >> f.blueShift) & f.blueMax;
				}
			}
			red /= square;
			green /= square;
			blue /= square;
			const uint32_t value = grey ? greyLevel(red, green, blue)
										: (red << f.redShift) | (green << f.greenShift) | (blue << f.blueShift);
			storePixel(scaled + size_t(y) * m_bytesPerRow + size_t(x) * p, p, value);
		}
	}
}

void vncBuffer::GreyScaleRect(rfb::Rect& rect)
{
	rfb::Rect out;
	if (!scaledOutput(rect, out)) {
		return;
	}
	const uint32_t p = bytesPerPixel();
	const int32_t s = int32_t(m_scale);
	const auto& f = m_screenInfo.format;
	for (int y = out.top; y < out.bottom; ++y) {
		for (int x = out.left; x < out.right; ++x) {
			const uint32_t pixel = loadPixel(m_mainBuffer + size_t(y) * s * m_bytesPerRow + size_t(x) * s * p, p);
			storePixel(m_scaledBuffer.get() + size_t(y) * m_bytesPerRow + size_t(x) * p, p,
				greyLevel((pixel >> f.redShift) & f.redMax, (pixel >> f.greenShift) & f.greenMax,
					(pixel >> f.blueShift) & f.blueMax));
		}
	}
}

void vncBuffer::CopyRect(const rfb::Rect& destination, const rfb::Point& delta)
{
	const uint32_t p = bytesPerPixel();
	if (m_backBuffer == nullptr || p == 0 || destination.is_empty()) {
		return;
	}
	const int32_t s = int32_t(m_scale);
	rfb::Rect dst(destination.left / s, destination.top / s, destination.right / s, destination.bottom / s);
	rfb::Rect src(dst.left - delta.x / s, dst.top - delta.y / s, dst.right - delta.x / s, dst.bottom - delta.y / s);
	ClearCacheRect(src);
	ClearCacheRect(dst);
	// both ends of the move stay inside the image
	const int32_t w = int32_t(m_screenInfo.framebufferWidth / m_scale);
	const int32_t h = int32_t(m_screenInfo.framebufferHeight / m_scale);
	const int32_t cutLeft = std::max({ 0, -dst.left, -src.left });
	const int32_t cutTop = std::max({ 0, -dst.top, -src.top });
	const int32_t cutRight = std::max({ 0, dst.right - w, src.right - w });
	const int32_t cutBottom = std::max({ 0, dst.bottom - h, src.bottom - h });
	dst = rfb::Rect(dst.left + cutLeft, dst.top + cutTop, dst.right - cutRight, dst.bottom - cutBottom);
	src = rfb::Rect(src.left + cutLeft, src.top + cutTop, src.right - cutRight, src.bottom - cutBottom);
	if (dst.is_empty()) {
		return;
	}
	uint8_t* back = m_backBuffer.get();
	const size_t length = size_t(dst.width()) * p;
	auto move = [&](int row) {
		std::memmove(back + size_t(dst.top + row) * m_bytesPerRow + size_t(dst.left) * p,
			back + size_t(src.top + row) * m_bytesPerRow + size_t(src.left) * p, length);
	};
	if (dst.top < src.top) {
		for (int row = 0; row < dst.height(); ++row) {
			move(row);
		}
	} else {
		for (int row = dst.height() - 1; row >= 0; --row) {
			move(row);
		}
	}
}
