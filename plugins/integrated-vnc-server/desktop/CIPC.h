// The server's mapping of the shared record into which the ring hook library, in every hooked process,
// writes the rectangles it saw drawn; and the reader's place in that ring, kept for the whole process.
#pragma once

#include "vncChangeRings.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

// the counter value read last, kept from one desktop to the next; the ring watcher reads it unlocked
extern std::atomic<uint32_t> lastHookCounter;

class CIPC
{
public:
	static constexpr char MappingName[] = "{34F673E0-878F-11D5-B98A-00B0D07B8C7C}";

	CIPC();
	virtual ~CIPC();

	CIPC(const CIPC&) = delete;
	CIPC& operator=(const CIPC&) = delete;

	// null when the record could not be mapped, or was mapped shorter than its layout
	void* GetSharedRecord() const { return m_sharedRecord; }
	// the record with the bytes that may be read
	vncChangeRings::RingView View() const;

private:
	HANDLE m_mapping = nullptr;
	void* m_view = nullptr;
	void* m_sharedRecord = nullptr;
	uint64_t m_size = 0;
};

// ReadHookRects over the record, with the process's place in the ring
bool ReadHookRects(rfb::Region2D& changed, const CIPC& ipc, const rfb::Point& origin, const rfb::Rect& screenRect);
