#include "vncPollGrid.h"

vncPollGrid::Pass vncPollGrid::Scan(const rfb::Rect& rect, const Sampler& sample)
{
	Pass pass;
	auto& grid = m_grids[m_cycle];
	// a grid holds one value per point of the rectangle it was built for: another rectangle starts afresh
	if (!m_gridRect[m_cycle].equals(rect)) {
		grid.clear();
		m_gridRect[m_cycle] = rect;
	}
	pass.firstPass = grid.empty();
	const int d = OffsetStep * m_cycle;
	size_t position = 0;
	for (int y = rect.top + d; y < rect.bottom - 1; y += CellSize) {
		for (int x = rect.left + d; x < rect.right; x += CellSize) {
			const uint32_t value = sample(x, y);
			++pass.visited;
			if (pass.firstPass) {
				grid.push_back(value);
				continue;
			}
			// the position moves on at every point, changed or not, so each point is compared with its own
			// sample of eight passes before
			if (grid[position] != value) {
				grid[position] = value;
				pass.changed.push_back(rfb::Point(x, y));
			}
			++position;
		}
	}
	m_cycle = (m_cycle + 1) % OffsetCount;
	return pass;
}

uint32_t vncPollGrid::Backoff(bool changed)
{
	if (changed) {
		m_backoff = 0;
		return 0;
	}
	m_backoff += BackoffStep;
	if (m_backoff <= BackoffSleepAbove) {
		return 0;
	}
	const uint32_t sleep = m_backoff;
	if (m_backoff > BackoffCap) {
		m_backoff = BackoffCap;
	}
	return sleep;
}

void vncPollGrid::Clear()
{
	for (int i = 0; i < OffsetCount; ++i) {
		m_grids[i].clear();
		m_gridRect[i] = rfb::Rect();
	}
	m_cycle = 0;
}
