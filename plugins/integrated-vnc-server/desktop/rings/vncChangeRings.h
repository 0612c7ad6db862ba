// The two rings through which other components report screen changes: the hook library's shared record
// (rectangles drawn by hooked processes) and a capture engine's change buffer (drawing and copy records).
// Both are read through a view of known length, so the readers never reach past what is mapped; they
// need no system call and run natively as well.
#pragma once

#include "Rect.h"
#include "Region2D.h"
#include "UpdateTracker.h"

#include <cstdint>
#include <functional>

namespace vncChangeRings {

// both rings use entries 1 to 1999; after 1999 the writer goes on at 1
constexpr uint32_t RingFirst = 1;
constexpr uint32_t RingLast = 1999;

// the hook record: a signed 16-bit counter, 2000 rectangles of 16 bytes at 4, 2000 16-bit flags at 64004
constexpr uint64_t HookRecordSize = 68008;
constexpr uint64_t HookRectOffset = 4;
constexpr uint64_t HookRectStride = 16;
constexpr uint64_t HookFlagOffset = 64004;

// the change buffer: a 32-bit counter and 2000 records of 28 bytes
constexpr uint64_t EngineBufferSize = 56004;
constexpr uint64_t EngineRecordOffset = 4;
constexpr uint64_t EngineRecordStride = 28;

// record types of the change buffer
constexpr uint32_t EngineCopy = 11;
constexpr uint32_t EngineDrawTypes[] = { 12, 13, 14, 15, 17, 18 };

// a region of more rectangles than this is coarsened to blocks, and one of more blocks than the second
// to its bounding rectangle
constexpr int CoarsenAbove = 150;
constexpr int BoundingAbove = 50;
constexpr int32_t CoarseBlock = 32;

// one record of the change buffer
struct EngineRecord
{
	uint32_t type = 0;
	rfb::Rect rect;
	int32_t dx = 0;
	int32_t dy = 0;
};

// A view of a mapped ring: its base and the bytes that are really mapped from there.
struct RingView
{
	const uint8_t* base = nullptr;
	uint64_t size = 0;
};

// Calls the function for each entry written after last up to current, in the order the writer wrote them
// (last + 1 ... 1999, then 1 ... current after a wrap). Nothing when current equals last or lies outside
// the ring; returns whether entries were visited.
bool forEachNewEntry(uint32_t last, uint32_t current, const std::function<void(uint32_t)>& visit);

// Adds the drawn rectangles of the hook record that came after lastHookCounter, moved by -origin and
// clipped to screenRect, to changed; entries whose flag is not 0 are skipped. A view shorter than the
// record is refused. lastHookCounter takes the record's counter when it lies in the ring. True when a
// rectangle was added.
bool ReadHookRects(rfb::Region2D& changed, const RingView& record, uint32_t& lastHookCounter,
	const rfb::Point& origin, const rfb::Rect& screenRect);

// the hook record's counter, or 0 for a view too short to hold one
int32_t hookCounter(const RingView& record);
// the change buffer's counter, or 0 for a view too short to hold one
uint32_t engineCounter(const RingView& buffer);
// the record at index; type 0 (ignored) outside the view
EngineRecord engineRecord(const RingView& buffer, uint32_t index);

// One change record into the area to grab and, for a copy along one axis, a copy for the viewers; the
// rectangle is clipped to 0, 0, width, height first. A copy becomes changed area only while the
// foreground window was found moving.
void ProcessEngineRecord(const EngineRecord& record, int32_t width, int32_t height, bool windowMoved,
	rfb::Region2D& pendingRegion, rfb::UpdateTracker& tracker);

// The records written since lastCounter: nothing when the counter is unchanged or outside the ring, nor
// for a view shorter than the change buffer; checkWindowMove runs once before the records when there are
// any. lastCounter takes the counter; a region of many rectangles is coarsened. True when records were
// processed.
bool ReadEngineRing(const RingView& buffer, uint32_t& lastCounter, int32_t width, int32_t height,
	const std::function<bool()>& checkWindowMove, const std::function<void(uint32_t)>& process,
	rfb::Region2D& pendingRegion);

// blocks of 32 pixels for each rectangle, bounded by width and height; more than 50 blocks become their
// bounding rectangle
void Coarsen(rfb::Region2D& pendingRegion, int32_t width, int32_t height);

} // namespace vncChangeRings
