#include "vncTightPalette.h"

#include <algorithm>
#include <iterator>

void vncTightPalette::reset(int limit)
{
	m_size = 0;
	m_limit = limit;
	std::fill(std::begin(m_heads), std::end(m_heads), -1);
}

int vncTightPalette::find(uint32_t colour) const
{
	for (int node = m_heads[hash(colour, m_bitsPerPixel)]; node >= 0; node = m_nodes[node].next) {
		if (m_nodes[node].colour == colour) {
			return node;
		}
	}
	return -1;
}

int vncTightPalette::indexOf(uint32_t colour) const
{
	const int node = find(colour);
	return node >= 0 ? m_nodes[node].position : 0;
}

bool vncTightPalette::add(uint32_t colour, uint32_t count)
{
	const int existing = find(colour);
	if (existing >= 0) {
		auto& node = m_nodes[existing];
		node.count += count;
		// forward past every entry with a strictly smaller count
		int position = node.position;
		while (position > 0 && m_nodes[m_order[position - 1]].count < node.count) {
			m_order[position] = m_order[position - 1];
			m_nodes[m_order[position]].position = position;
			--position;
		}
		m_order[position] = existing;
		node.position = position;
		return true;
	}

	if (m_size >= MaximumColours || m_size >= m_limit) {
		reset(m_limit);
		return false;
	}
	// behind every entry whose count is at least its own
	int position = m_size;
	while (position > 0 && m_nodes[m_order[position - 1]].count < count) {
		m_order[position] = m_order[position - 1];
		m_nodes[m_order[position]].position = position;
		--position;
	}
	const int index = m_size++;
	const int bucket = hash(colour, m_bitsPerPixel);
	m_nodes[index] = { colour, count, position, m_heads[bucket] };
	m_heads[bucket] = index;
	m_order[position] = index;
	return true;
}
