// The sample grids of polling change detection: one pixel per 32 x 32 cell at an offset that moves
// through eight positions from pass to pass, each compared with the value seen at the same point eight
// passes earlier; and the back-off that slows the polling down while nothing changes.
#pragma once

#include "Rect.h"

#include <cstdint>
#include <functional>
#include <vector>

class vncPollGrid
{
public:
	static constexpr int CellSize = 32;
	static constexpr int OffsetCount = 8;
	static constexpr int OffsetStep = 4;
	static constexpr uint32_t BackoffStep = 5;
	// passes sleep only once the back-off has grown past this
	static constexpr uint32_t BackoffSleepAbove = 20;
	static constexpr uint32_t BackoffCap = 1000;

	struct Pass
	{
		// the grid was empty: every point was recorded, the whole rectangle counts as changed
		bool firstPass = false;
		int visited = 0;
		// points whose sample differs from the one eight passes earlier, in scan order
		std::vector<rfb::Point> changed;
	};

	using Sampler = std::function<uint32_t(int x, int y)>;

	// one pass at the current offset over rect (framebuffer coordinates); the offset moves on
	Pass Scan(const rfb::Rect& rect, const Sampler& sample);
	// the sleep after a pass in milliseconds (0: none): 25, 30, ... while nothing changes, capped
	uint32_t Backoff(bool changed);

	int Offset() const { return m_cycle; }
	void SetOffset(int cycle) { m_cycle = cycle % OffsetCount; }
	uint32_t BackoffValue() const { return m_backoff; }
	// forget every grid (the screen changed)
	void Clear();

private:
	std::vector<uint32_t> m_grids[OffsetCount];
	rfb::Rect m_gridRect[OffsetCount];
	int m_cycle = 0;
	uint32_t m_backoff = 0;
};
