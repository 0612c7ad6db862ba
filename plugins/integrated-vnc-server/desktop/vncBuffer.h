// The server's copies of the screen: the main buffer the grabs fill (usually the desktop's DIB section),
// the back buffer the encoders read, the scaled or grey image and the cache of earlier contents; finds
// what changed by comparing the main (or scaled) image with the back buffer tile by tile.
#pragma once

#include "OwnedMutex.h"
#include "Rect.h"
#include "Region2D.h"
#include "vncBufferAccess.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class vncBufferDesktop;

class vncBuffer : public vncBufferAccess
{
public:
	vncBuffer();
	~vncBuffer() override;

	vncBuffer(const vncBuffer&) = delete;
	vncBuffer& operator=(const vncBuffer&) = delete;

	bool SetDesktop(vncBufferDesktop* desktop);

	// vncBufferAccess
	const uint8_t* GetClientBuffer() override { return m_backBuffer.get(); }
	bool CheckBuffer() override;
	void ResetCache() override;
	void ResetBuffers() override;
	void EnableCache(bool enable) override;
	void SetCursorUpdatePending() override { m_cursorUpdatePending = 1; }
	void GetDisplayInfo(vncScreenInfo& info) override;

	rfb::Rect GetScreenRect();
	uint32_t GetScale() const { return m_scale; }
	rfb::Rect GetScaledRect();
	rfbPixelFormat GetLocalFormat() const { return m_screenInfo.format; }
	rfb::Rect GetCursorRect();
	// a divisor below 1 is refused with a log line
	bool SetScale(uint32_t divisor);
	void SetGreyScale(bool enable) { m_greyScale = enable ? 1 : 0; }
	void SetMultiMonitor(uint8_t enable) { m_multiMonitor = enable; }
	bool IsMultiMonitor() const { return m_multiMonitor != 0; }
	// a step below 1 compares whole rows
	bool SetCompareStep(int step);
	void SetEngineMode(bool enable) { m_engineMode = enable ? 1 : 0; }
	void ClearCache();
	void ClearCacheRect(const rfb::Rect& rect);
	void ClearBack();
	bool TakeCursorUpdateFlag();
	// every new shape counts once; each viewer compares the count with the last one it sent, so that
	// one viewer's update thread taking the news leaves it standing for the others
	void SetCursorShapeChanged() { ++m_cursorShapeGeneration; }
	uint32_t CursorShapeGeneration() const { return m_cursorShapeGeneration; }

	void CopyRect(const rfb::Rect& destination, const rfb::Point& delta);
	void CheckRegion(rfb::Region2D& changed, rfb::Region2D& cached, const rfb::Region2D& toCheck, bool force);
	void CheckRect(rfb::Region2D& changed, rfb::Region2D& cached, const rfb::Rect& rect, bool force);
	void GrabRegion(rfb::Region2D& region, bool skipCapture, bool capture);
	void GrabRect(const rfb::Rect& rect, bool skipCapture, bool capture);
	void GrabMouse();
	void ScaleRect(rfb::Rect& rect);
	void GreyScaleRect(rfb::Rect& rect);

	// the buffers as they stand, for the desktop, the tests and the benchmark
	uint8_t* MainBuffer() const { return m_mainBuffer; }
	uint8_t* BackBuffer() const { return m_backBuffer.get(); }
	uint8_t* ScaledBuffer() const { return m_scaledBuffer.get(); }
	uint8_t* CacheBuffer() const { return m_cacheBuffer.get(); }
	uint32_t BytesPerRow() const { return m_bytesPerRow; }
	uint32_t BackBufferSize() const { return m_backBufferSize; }
	bool OwnsMainBuffer() const { return m_ownsMainBuffer != 0; }
	int ComparePhase() const { return m_comparePhase; }
	bool CursorUpdatePending() const { return m_cursorUpdatePending != 0; }

	// the grey level of a colour's components, in the low bytes of a pixel
	static uint32_t greyLevel(uint32_t red, uint32_t green, uint32_t blue);

private:
	uint32_t bytesPerPixel() const { return m_screenInfo.format.bitsPerPixel / 8u; }
	// a pixel operation after a new DIB section or engine framebuffer reallocates first
	void checkMainBuffer();
	bool greyConversion() const;
	void fillInvalidationPattern(uint8_t* buffer, int left, int top, int right, int bottom);
	// compares one tile, advancing the phase as it goes; -1 when equal, else the first unequal row
	int compareTile(const uint8_t* source, int left, int top, int right, int bottom, bool advanceAfterLast);
	// keeps the rectangle (in the scaled image) inside the framebuffer
	bool clipToScaledImage(rfb::Rect& rect) const;
	// where a scaling step writes: the rectangle widened to whole scale squares, divided and clipped;
	// false when there are no buffers or nothing to write
	bool scaledOutput(rfb::Rect& rect, rfb::Rect& out);

	// fields in the order the desktop side knows them
	uint32_t m_ownsMainBuffer = 0;
	uint32_t m_bytesPerRow = 0;
	uint32_t m_cacheEnabled = 0;
	uint32_t m_multiMonitor = 1;
	uint32_t m_scaledBufferSize = 0;
	uint32_t m_scale = 1;
	std::unique_ptr<uint8_t[]> m_scaledBuffer;
	int m_compareStep = 4;
	int m_comparePhase = 0;
	vncScreenInfo m_screenInfo;
	std::unique_ptr<uint8_t[]> m_backBuffer;
	uint32_t m_backBufferSize = 0;
	OwnedMutex<std::recursive_mutex> m_lock;
	std::unique_ptr<uint8_t[]> m_cacheBuffer;
	uint8_t* m_mainBuffer = nullptr;
	std::unique_ptr<uint8_t[]> m_ownedMainBuffer;
	vncBufferDesktop* m_desktop = nullptr;
	std::atomic<uint32_t> m_cursorUpdatePending { 0 };
	uint32_t m_greyScale = 0;
	uint8_t m_engineMode = 0;
	std::atomic<uint32_t> m_cursorShapeGeneration { 0 };
};
