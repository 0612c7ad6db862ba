// The client's side of the update path: whether the capture loop should look for changes for it, its
// update thread's start and end, and the messages one batch of changes becomes: the FramebufferUpdate
// with its copy, cache, cursor and encoded rectangles, the size reports and the colour map. Every byte
// after the handshake goes through the socket's queue under the update lock, on the update thread.
#include "LockOrder.h"
#include "VNCLog.h"
#include "VSocket.h"
#include "desktopSelector.h"
#include "vncClient.h"
#include "vncClientDesktop.h"
#include "vncClientUpdateThread.h"
#include "vncEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#define MSGQUEUE_SIGNATURE "BOOL vncClient::SendRFBMsgQueue(CARD8, BYTE*, int)"
#define CACHERECTS_SIGNATURE "BOOL vncClient::SendCacheRectangles(const rfb::RectVector&)"
#define CACHEZIP_SIGNATURE "BOOL vncClient::SendCacheZip(const rfb::RectVector&)"
#define UPDATE_SIGNATURE "BOOL vncClient::SendUpdate(rfb::SimpleUpdateTracker&)"

namespace {

constexpr uint8_t FramebufferUpdate = 0;
constexpr uint8_t SetColourMapEntries = 1;
constexpr int RectHeaderSize = 12;
constexpr uint16_t UndeterminedCount = 0xFFFF;
constexpr int32_t EncodingCopyRect = 1;
constexpr int32_t EncodingCache = int32_t(0xFFFF0000);
constexpr int32_t EncodingCacheZip = int32_t(0xFFFF0007);
constexpr uint16_t CachePayload = 9999;
constexpr int32_t EncodingPointerPos = -232;
constexpr int32_t EncodingLastRect = -224;
constexpr int32_t EncodingNewSize = -223;
constexpr int32_t EncodingExtendedSize = -308;
constexpr int CacheZipEntrySize = 8;
// what a separate cache rectangle takes on the wire, for the log line
constexpr int CacheRectWireSize = 14;
constexpr unsigned PaletteSize = 256;
constexpr unsigned ColourMapEntrySize = 6;
constexpr int DesktopNameRoom = 256;
constexpr char DefaultDesktop[] = "Default";
constexpr unsigned InputDesktopApplication = 2;

void put16(uint8_t* bytes, uint32_t value)
{
	bytes[0] = uint8_t(value >> 8);
	bytes[1] = uint8_t(value);
}

void put32(uint8_t* bytes, uint32_t value)
{
	bytes[0] = uint8_t(value >> 24);
	bytes[1] = uint8_t(value >> 16);
	bytes[2] = uint8_t(value >> 8);
	bytes[3] = uint8_t(value);
}

void putRectHeader(uint8_t* bytes, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int32_t encoding)
{
	put16(bytes, x);
	put16(bytes + 2, y);
	put16(bytes + 4, w);
	put16(bytes + 6, h);
	put32(bytes + 8, uint32_t(encoding));
}

rfb::Rect intersect(const rfb::Rect& a, const rfb::Rect& b)
{
	const rfb::Rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
					  std::min(a.bottom, b.bottom));
	return r.is_empty() ? rfb::Rect() : r;
}

bool meets(const rfb::Region2D& requested, const rfb::Region2D& region)
{
	return region.is_empty() == false && requested.intersect(region).is_empty() == false;
}

// the update thread's sends are the only ones after the handshake, and they run under the update lock;
// debug builds stop a sender that does not hold it, which would interleave with another writer
void expectUpdateLock(const char* where)
{
	if (LockOrder::enforced() && LockOrder::updateLockHeld() == false) {
		qFatal("%s: a framebuffer message is sent without the update lock", where);
	}
}

} // namespace

bool vncClient::WantsUpdate()
{
	auto* lock = GetUpdateLock();
	if (lock == nullptr) {
		return false;
	}
	omni_mutex_lock locker(*lock);
	const LockOrder::UpdateLockHeld held;
	// its update thread holds everything back until a capture pass has run since the client came
	if (m_continuousUpdate || m_screenReady == false) {
		return true;
	}
	if (m_incrRgn.is_empty() == false) {
		m_idlePollCount = 0;
		// the viewer waits for changes nobody has found yet
		return meets(m_incrRgn, m_updateTracker.get_changed_region()) == false &&
			   meets(m_incrRgn, m_updateTracker.get_cached_region()) == false &&
			   meets(m_incrRgn, m_updateTracker.get_copied_region()) == false;
	}
	if (++m_idlePollCount > IdlePollLimit) {
		m_idlePollCount = 0;
		// a viewer that has asked for nothing for a long time gets a small full update of its own
		const unsigned char request[10] = {3, 0, 0, 0, 0, 0, 0, 10, 0, 10};
		HandleUpdateRequest(request);
	}
	return false;
}

void vncClient::TriggerUpdateThread()
{
	auto* lock = GetUpdateLock();
	if (lock == nullptr) {
		return;
	}
	omni_mutex_lock locker(*lock);
	if (m_updateThreadStopped) {
		return;
	}
	if (m_updateThread == nullptr) {
		auto* thread = new vncClientUpdateThread;
		if (thread->Init(this) == FALSE) {
			delete thread;
			vnclog.Print(3, VNCLOG_IN("void vncClient::TriggerUpdateThread()", "no update thread could be started\n"));
			Kill(false);
			return;
		}
		m_updateThread = thread;
		return;
	}
	m_updateThread->Wake();
}

void vncClient::SetScreenReady()
{
	if (m_screenReady.exchange(true)) {
		return;
	}
	// the update thread waits for this alone when its batch is held back: nothing else may wake it
	auto* lock = GetUpdateLock();
	if (lock == nullptr) {
		return;
	}
	omni_mutex_lock locker(*lock);
	if (m_updateThread != nullptr && m_updateThreadStopped == false) {
		m_updateThread->Wake();
	}
}

void vncClient::StopUpdateThread()
{
	// stopped for good already: nothing to take the lock for (the destructor runs under the clients lock)
	if (m_updateThreadStopped && m_updateThread == nullptr) {
		return;
	}
	auto* lock = GetUpdateLock();
	if (lock == nullptr) {
		return;
	}
	vncClientUpdateThread* thread = nullptr;
	{
		omni_mutex_lock locker(*lock);
		m_updateThreadStopped = true;
		thread = m_updateThread;
	}
	if (thread == nullptr) {
		return;
	}
	thread->Kill();
	// the join deletes the thread
	thread->join(nullptr);
	omni_mutex_lock locker(*lock);
	m_updateThread = nullptr;
}

bool vncClient::UsesZlibStreamEncoding() const
{
	const uint32_t encoding = m_encodemgr.GetCurrentEncoding();
	return encoding == 6 || encoding == 7 || encoding == 16 || encoding == 17;
}

bool vncClient::UsesUltraEncoding() const
{
	const uint32_t encoding = m_encodemgr.GetCurrentEncoding();
	return encoding == vncEncodeMgr::EncodingUltra || encoding == vncEncodeMgr::EncodingUltra2;
}

bool vncClient::UsesUltra2Encoding() const
{
	return m_encodemgr.GetCurrentEncoding() == vncEncodeMgr::EncodingUltra2;
}

bool vncClient::UsesNonRawEncoding() const
{
	return m_encodemgr.UsesNonRawEncoding();
}

rfb::Rect vncClient::scaledRect(const rfb::Rect& rect) const
{
	const int32_t s = int32_t(std::max<unsigned>(m_scale, 1));
	return rfb::Rect(rect.left / s, rect.top / s, rect.right / s, rect.bottom / s);
}

BOOL vncClient::SendRFBMsgQueue(uint8_t type, uint8_t* buffer, int length)
{
	expectUpdateLock(MSGQUEUE_SIGNATURE);
	buffer[0] = type;
	if (m_socket->SendExactQueue(reinterpret_cast<const char*>(buffer), VCard(length), type) == false) {
		vnclog.Print(3, VNCLOG_IN(MSGQUEUE_SIGNATURE, "failed to send RFB message to client\n"));
		Kill(false);
		return FALSE;
	}
	return TRUE;
}

BOOL vncClient::SendRectangle(const rfb::Rect& rect)
{
	const rfb::Rect scaled = scaledRect(rect);
	const uint32_t bytes = m_encodemgr.EncodeRect(scaled, m_socket);
	if (m_encodemgr.LastEncodeFailed()) {
		return FALSE;
	}
	return bytes == 0 || m_socket->SendExactQueue(reinterpret_cast<const char*>(m_encodemgr.GetClientBuffer()), bytes);
}

BOOL vncClient::SendCopyRect(const rfb::Rect& dest, const rfb::Point& source)
{
	const int32_t s = int32_t(std::max<unsigned>(m_scale, 1));
	uint8_t bytes[RectHeaderSize + 4];
	putRectHeader(bytes, uint32_t((dest.left - m_monitorOffsetX) / s), uint32_t((dest.top - m_monitorOffsetY) / s),
				  uint32_t(dest.width() / s), uint32_t(dest.height() / s), EncodingCopyRect);
	put16(bytes + RectHeaderSize, uint32_t((source.x - m_monitorOffsetX) / s));
	put16(bytes + RectHeaderSize + 2, uint32_t((source.y - m_monitorOffsetY) / s));
	return m_socket->SendExactQueue(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

BOOL vncClient::SendCacheRect(const rfb::Rect& rect)
{
	const int32_t s = int32_t(std::max<unsigned>(m_scale, 1));
	uint8_t bytes[RectHeaderSize + 2];
	putRectHeader(bytes, uint32_t((rect.left - m_monitorOffsetX) / s), uint32_t((rect.top - m_monitorOffsetY) / s),
				  uint32_t(rect.width() / s), uint32_t(rect.height() / s), EncodingCache);
	put16(bytes + RectHeaderSize, CachePayload);
	return m_socket->SendExactQueue(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

BOOL vncClient::SendCacheRectangles(const rfb::RectVector& rects)
{
	if (rects.empty()) {
		return TRUE;
	}
	vnclog.Print(9, VNCLOG_IN(CACHERECTS_SIGNATURE, "******** Sending %d Cache Rects \r\n"), int(rects.size()));
	for (const auto& rect : rects) {
		if (SendCacheRect(rect) == FALSE) {
			return FALSE;
		}
	}
	return TRUE;
}

BOOL vncClient::SendCacheZip(const rfb::RectVector& rects)
{
	if (rects.empty()) {
		return TRUE;
	}
	const size_t inputSize = rects.size() * CacheZipEntrySize;
	const size_t bound = inputSize + inputSize / 100 + 8;
	// both buffers stay for later lists and only grow
	if (m_cacheZipInput.size() < inputSize) {
		m_cacheZipInput.resize(inputSize);
	}
	if (m_cacheZipOutput.size() < bound) {
		m_cacheZipOutput.resize(bound + 1000);
	}
	const int32_t s = int32_t(std::max<unsigned>(m_scale, 1));
	uint8_t* entry = m_cacheZipInput.data();
	for (const auto& rect : rects) {
		put16(entry, uint32_t((rect.left - m_monitorOffsetX) / s));
		put16(entry + 2, uint32_t((rect.top - m_monitorOffsetY) / s));
		put16(entry + 4, uint32_t(rect.width() / s));
		put16(entry + 6, uint32_t(rect.height() / s));
		entry += CacheZipEntrySize;
	}
	uLongf compressedSize = uLongf(bound);
	if (compress(m_cacheZipOutput.data(), &compressedSize, m_cacheZipInput.data(), uLong(inputSize)) != Z_OK) {
		return FALSE;
	}
	vnclog.Print(9, VNCLOG_IN(CACHEZIP_SIGNATURE, "*** Sending CacheZip Rects=%d Size=%d (%d)\r\n"), int(rects.size()),
				 int(compressedSize), int(rects.size()) * CacheRectWireSize);
	uint8_t header[RectHeaderSize + 4];
	putRectHeader(header, uint32_t(rects.size()), 0, 0, 0, EncodingCacheZip);
	put32(header + RectHeaderSize, uint32_t(compressedSize));
	return m_socket->SendExactQueue(reinterpret_cast<const char*>(header), sizeof(header)) &&
		   m_socket->SendExactQueue(reinterpret_cast<const char*>(m_cacheZipOutput.data()), unsigned(compressedSize));
}

BOOL vncClient::SendCursorPosUpdate()
{
	m_cursorPosPending = false;
	uint8_t bytes[RectHeaderSize];
	putRectHeader(bytes, uint32_t(m_cursorX), uint32_t(m_cursorY), 0, 0, EncodingPointerPos);
	return m_socket->SendExactQueue(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

void vncClient::PutColourMapEntry(uint8_t* out, const rfb::PaletteEntry& colour)
{
	put16(out, uint32_t(colour.red) << 8);
	put16(out + 2, uint32_t(colour.green) << 8);
	put16(out + 4, uint32_t(colour.blue) << 8);
}

BOOL vncClient::SendPalette()
{
	expectUpdateLock("BOOL vncClient::SendPalette()");
	rfb::PaletteEntry table[PaletteSize];
	// no encoder (logged there) or a format without a colour map: nothing to send
	if (m_encodemgr.GetPalette(table, PaletteSize) == false) {
		return TRUE;
	}
	uint8_t header[6] = {0, 0};
	put16(header + 2, 0);
	put16(header + 4, PaletteSize);
	if (SendRFBMsgQueue(SetColourMapEntries, header, sizeof(header)) == FALSE) {
		return FALSE;
	}
	uint8_t entries[PaletteSize * ColourMapEntrySize];
	for (unsigned index = 0; index < PaletteSize; ++index) {
		PutColourMapEntry(entries + index * ColourMapEntrySize, table[index]);
	}
	if (m_socket->SendExactQueue(reinterpret_cast<const char*>(entries), sizeof(entries)) == false) {
		return FALSE;
	}
	return m_socket->ClearQueue() ? TRUE : FALSE;
}

BOOL vncClient::sendSizeReport()
{
	m_socket->ClearQueue();
	m_screenRect = m_desktop->GetScaledRect();
	m_scale = m_desktop->GetScale();
	const uint32_t s = std::max<unsigned>(m_scale, 1);
	const uint32_t n = std::max<unsigned>(m_requestedScale, 1);
	bool sent = false;
	if (m_useExtDesktopSize && m_extDesktopSizeAllowed) {
		char name[DesktopNameRoom] = {};
		DWORD length = 0;
		const HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
		const bool named = desktop != nullptr &&
						   GetUserObjectInformationA(desktop, UOI_NAME, name, sizeof(name) - 1, &length) != FALSE;
		// a viewer told the size of a secure desktop's screen would keep it: it waits for the real one
		const unsigned selected = InputDesktopSelected();
		vnclog.Print(9, VNCLOG_IN(UPDATE_SIGNATURE, "extended size report on desktop %s (input desktop %u)\n"),
					 named ? name : "?", selected);
		if (named && std::strcmp(name, DefaultDesktop) == 0 && selected != InputDesktopApplication) {
			vncScreenInfo info;
			m_desktop->Buffer()->GetDisplayInfo(info);
			const uint32_t width = uint32_t(info.framebufferWidth) * n / s;
			const uint32_t height = uint32_t(info.framebufferHeight) * n / s;
			uint8_t header[4] = {0, 0};
			put16(header + 2, 1);
			if (SendRFBMsgQueue(FramebufferUpdate, header, sizeof(header)) == FALSE) {
				return FALSE;
			}
			uint8_t report[RectHeaderSize + 4 + 16] = {};
			putRectHeader(report, 0, 0, width, height, EncodingExtendedSize);
			report[RectHeaderSize] = 1;
			uint8_t* screen = report + RectHeaderSize + 4;
			put32(screen, 1);
			put16(screen + 8, width);
			put16(screen + 10, height);
			m_useExtDesktopSize = false;
			m_extDesktopSizeAllowed = false;
			if (m_socket->SendExact(reinterpret_cast<const char*>(report), sizeof(report)) == false) {
				Kill(false);
				return FALSE;
			}
			sent = true;
		}
	} else if (m_useNewSWSize) {
		uint8_t header[4] = {0, 0};
		put16(header + 2, 1);
		if (SendRFBMsgQueue(FramebufferUpdate, header, sizeof(header)) == FALSE) {
			return FALSE;
		}
		uint8_t report[RectHeaderSize];
		putRectHeader(report, 0, 0, uint32_t(m_newWidth) * n / s, uint32_t(m_newHeight) * n / s, EncodingNewSize);
		if (m_socket->SendExact(reinterpret_cast<const char*>(report), sizeof(report)) == false) {
			Kill(false);
			return FALSE;
		}
		sent = true;
	}
	m_newSizePending = false;
	// nothing sent answers nothing: the viewer's request stays standing for the changes of the batch
	return sent ? TRUE : FALSE;
}

BOOL vncClient::SendUpdate(rfb::SimpleUpdateTracker& update)
{
	expectUpdateLock(UPDATE_SIGNATURE);
	if (update.is_empty() && m_cursorShapePending == false && m_newSizePending == false && m_cursorPosPending == false) {
		return FALSE;
	}
	omni_mutex_lock locker(*GetUpdateLock());
	const LockOrder::UpdateLockHeld held;
	if (m_newSizePending) {
		// the batch waits in the client's tracker for the next request: a viewer told a size it has already
		// (the extended report that answers its first full request) asks for nothing again, and would never
		// get the picture it asked for
		update.flush_update(m_updateTracker);
		update.clear();
		return sendSizeReport();
	}
	rfb::UpdateInfo info;
	update.get_update(info);
	update.clear();

	// only what lies on the framebuffer goes out, and only what goes out is counted: a copy whose source
	// left the screen is sent as changed area
	const vncScreenInfo& screenInfo = m_encodemgr.GetScreenInfo();
	const rfb::Rect screen(0, 0, screenInfo.framebufferWidth, screenInfo.framebufferHeight);
	const auto onScreen = [&](const rfb::Rect& rect) {
		const rfb::Rect r = intersect(rect, screen);
		return r.is_empty() || scaledRect(r).is_empty() ? rfb::Rect() : r;
	};
	rfb::RectVector copied;
	rfb::RectVector changed;
	for (const auto& rect : info.copied) {
		const rfb::Rect dest = onScreen(rect);
		if (dest.is_empty()) {
			continue;
		}
		const rfb::Rect source(dest.left - info.copy_delta.x, dest.top - info.copy_delta.y,
							   dest.right - info.copy_delta.x, dest.bottom - info.copy_delta.y);
		(intersect(source, screen).equals(source) ? copied : changed).push_back(dest);
	}
	for (const auto& rect : info.changed) {
		const rfb::Rect r = onScreen(rect);
		if (r.is_empty() == false) {
			changed.push_back(r);
		}
	}
	rfb::RectVector cached;
	for (const auto& rect : info.cached) {
		const rfb::Rect r = onScreen(rect);
		if (r.is_empty() == false) {
			cached.push_back(r);
		}
	}

	uint32_t count = uint32_t(copied.size());
	bool undetermined = false;
	if (m_cacheEnabled && cached.empty() == false) {
		count += cached.size() <= size_t(MaxSeparateCacheRects) ? uint32_t(cached.size()) : 1;
	}
	undetermined = count >= UndeterminedCount;
	const auto countCoded = [&](const rfb::RectVector& rects) {
		for (const auto& rect : rects) {
			if (undetermined) {
				return;
			}
			const uint32_t coded = m_encodemgr.CodedRectCount(scaledRect(rect));
			if (coded == 0) {
				undetermined = true;
				return;
			}
			count += coded;
		}
	};
	countCoded(changed);
	if (m_cacheEnabled == false) {
		countCoded(cached);
	}
	vncEncoder* encoder = m_encodemgr.GetEncoder();
	if (encoder == nullptr || encoder->IsCursorShapeEnabled() == false) {
		m_cursorShapePending = false;
	} else if (undetermined == false && m_cursorShapePending) {
		++count;
	}
	if (undetermined == false) {
		if (m_cursorPosPending) {
			++count;
		}
		if (count == 0) {
			return FALSE;
		}
	}
	if (undetermined == false && count >= UndeterminedCount) {
		undetermined = true;
	}

	uint8_t header[4] = {0, 0};
	put16(header + 2, undetermined ? UndeterminedCount : count);
	if (SendRFBMsgQueue(FramebufferUpdate, header, sizeof(header)) == FALSE) {
		return FALSE;
	}
	// from here on a failure leaves the viewer inside an update it cannot finish: the connection ends
	const auto broken = [this](const char* what) {
		vnclog.Print(3, VNCLOG_IN(UPDATE_SIGNATURE, "%s failed inside an update: closing the connection\n"), what);
		Kill(false);
		return FALSE;
	};
	if (m_cursorShapePending) {
		m_cursorShapePending = false;
		vncCursorSource* source = m_desktop->CursorSource();
		if (source != nullptr && encoder->SendCursorShape(m_socket, source)) {
			m_cursorShapeInUse = true;
		} else {
			m_cursorShapeInUse = false;
			if (encoder->SendHiddenCursorShape(m_socket) == false) {
				return broken("the cursor shape");
			}
		}
	}
	if (m_cursorPosPending && SendCursorPosUpdate() == FALSE) {
		return broken("the cursor position");
	}
	for (const auto& rect : copied) {
		const rfb::Point source(rect.left - info.copy_delta.x, rect.top - info.copy_delta.y);
		if (SendCopyRect(rect, source) == FALSE) {
			return broken("a copy rectangle");
		}
	}
	if (m_cacheEnabled) {
		const BOOL sent = cached.size() <= size_t(MaxSeparateCacheRects) ? SendCacheRectangles(cached) : SendCacheZip(cached);
		if (sent == FALSE) {
			return broken("the cache rectangles");
		}
	} else {
		for (const auto& rect : cached) {
			if (SendRectangle(rect) == FALSE) {
				return broken("a cached rectangle");
			}
		}
	}
	for (const auto& rect : changed) {
		if (SendRectangle(rect) == FALSE) {
			return broken("a changed rectangle");
		}
	}
	if (undetermined) {
		if (encoder != nullptr) {
			encoder->FinishUpdate(m_socket);
		}
		uint8_t last[RectHeaderSize];
		putRectHeader(last, 0, 0, 0, 0, EncodingLastRect);
		if (m_socket->SendExactQueue(reinterpret_cast<const char*>(last), sizeof(last)) == false) {
			return broken("the end of the rectangles");
		}
	}
	if (m_socket->ClearQueue() == false) {
		return broken("the flush");
	}
	return TRUE;
}
