// The greedy search for a solid sub-rectangle that RRE, CoRRE and Hextile describe an area with.
#pragma once

#include <algorithm>

// The sub-rectangle of colour c that starts at (x, y) of the w x h pixels (rows w apart): the larger
// of the widest-first and the tallest-first candidate, ties going to the tallest.
template<typename Pixel>
void vncFindSubrect(const Pixel* data, int w, int h, int x, int y, Pixel c, int& subrectWidth, int& subrectHeight)
{
	// the run of c from x in row y, and in every row below as long as its pixel at x is c
	int firstEnd = x;
	while (firstEnd + 1 < w && data[y * w + firstEnd + 1] == c) {
		++firstEnd;
	}
	int horizontalHeight = 1;
	bool horizontalOpen = true;
	int smallestEnd = firstEnd;
	int rows = 1;
	for (int row = y + 1; row < h && data[row * w + x] == c; ++row) {
		int end = x;
		while (end + 1 < w && data[row * w + end + 1] == c) {
			++end;
		}
		if (horizontalOpen && end >= firstEnd) {
			++horizontalHeight;
		} else {
			horizontalOpen = false;
		}
		smallestEnd = std::min(smallestEnd, end);
		++rows;
	}
	const int horizontalWidth = firstEnd - x + 1;
	const int verticalWidth = smallestEnd - x + 1;
	if (horizontalWidth * horizontalHeight > verticalWidth * rows) {
		subrectWidth = horizontalWidth;
		subrectHeight = horizontalHeight;
	} else {
		subrectWidth = verticalWidth;
		subrectHeight = rows;
	}
}

// overwrites the sub-rectangle with the background so that no search starts in it again
template<typename Pixel>
void vncFillSubrect(Pixel* data, int w, int x, int y, int subrectWidth, int subrectHeight, Pixel background)
{
	for (int row = y; row < y + subrectHeight; ++row) {
		std::fill(data + row * w + x, data + row * w + x + subrectWidth, background);
	}
}
