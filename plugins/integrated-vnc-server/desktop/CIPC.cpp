#include "CIPC.h"

#include "ScreenCapture.h"
#include "VNCLog.h"

std::atomic<uint32_t> lastHookCounter{0};

namespace {

constexpr char Signature[] = "CIPC::CIPC()";

} // namespace

CIPC::CIPC()
{
	// an existing mapping of that name is opened by the same call, whatever size its creator gave it
	m_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
		DWORD(vncChangeRings::HookRecordSize), MappingName);
	if (m_mapping == nullptr) {
		m_mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, MappingName);
	}
	if (m_mapping == nullptr) {
		return;
	}
	m_view = MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
	if (m_view == nullptr) {
		return;
	}
	m_size = ScreenCapture::viewSize(m_view);
	// a record made shorter by the other side is never read: the reader would reach past its end
	if (m_size < vncChangeRings::HookRecordSize) {
		vnclog.Print(5, "%s: hook record of %llu bytes refused, %llu needed\n", Signature,
			static_cast<unsigned long long>(m_size), static_cast<unsigned long long>(vncChangeRings::HookRecordSize));
		return;
	}
	m_sharedRecord = m_view;
}

CIPC::~CIPC()
{
	if (m_view != nullptr) {
		UnmapViewOfFile(m_view);
	}
	if (m_mapping != nullptr) {
		CloseHandle(m_mapping);
	}
}

vncChangeRings::RingView CIPC::View() const
{
	if (m_sharedRecord == nullptr) {
		return {};
	}
	return vncChangeRings::RingView { static_cast<const uint8_t*>(m_sharedRecord), m_size };
}

bool ReadHookRects(rfb::Region2D& changed, const CIPC& ipc, const rfb::Point& origin, const rfb::Rect& screenRect)
{
	uint32_t last = lastHookCounter;
	const bool added = vncChangeRings::ReadHookRects(changed, ipc.View(), last, origin, screenRect);
	lastHookCounter = last;
	return added;
}
