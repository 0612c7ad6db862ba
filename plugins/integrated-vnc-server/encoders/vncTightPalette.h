// The colours of a Tight piece in descending pixel count, as many as the piece's limit allows: a
// colour's position is the index sent for it.
#pragma once

#include <cstdint>

class vncTightPalette
{
public:
	static constexpr int MaximumColours = 256;

	void reset(int limit);
	// adds count pixels of the colour; false (and the palette emptied) when a new colour does not fit
	bool add(uint32_t colour, uint32_t count);
	// the position of a colour that is in the palette
	int indexOf(uint32_t colour) const;

	int size() const { return m_size; }
	uint32_t colour(int index) const { return m_nodes[m_order[index]].colour; }
	uint32_t count(int index) const { return m_nodes[m_order[index]].count; }

	// the hash of a 16-bit or 32-bit colour
	static int hash(uint32_t colour, int bitsPerPixel)
	{
		return bitsPerPixel == 16 ? int(((colour >> 8) + colour) & 0xff) : int(((colour >> 16) + (colour >> 8)) & 0xff);
	}
	void setBitsPerPixel(int bits) { m_bitsPerPixel = bits; }

private:
	struct Node
	{
		uint32_t colour;
		uint32_t count;
		int position;
		int next;
	};

	int find(uint32_t colour) const;

	Node m_nodes[MaximumColours];
	int m_order[MaximumColours];
	int m_heads[256];
	int m_size = 0;
	int m_limit = 0;
	int m_bitsPerPixel = 32;
};
